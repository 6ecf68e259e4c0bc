// The log list keeps its cells' layouts and paints only what changed; these check what the
// window then shows against what a list that keeps nothing paints from scratch, after every
// kind of change a log meets, and which part of the list a following list paints.
#include "logcelldelegate.h"
#include "loglistview.h"
#include "rowmodel.h"

#include <QHeaderView>
#include <QPaintEvent>
#include <QScreen>
#include <QScrollBar>
#include <QtTest>

#include <optional>

namespace {

const QDateTime firstStamp(QDate(2024, 3, 5), QTime(9, 41, 7, 250));

// The region of the viewport's paints since the last take().
class PaintRecorder : public QObject
{
public:
    explicit PaintRecorder(QWidget *viewport) { viewport->installEventFilter(this); }
    QRegion take() { return std::exchange(m_painted, {}); }
    int paints() const { return m_paints; }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::Paint) {
            m_painted += static_cast<QPaintEvent *>(event)->region();
            ++m_paints;
        }
        return QObject::eventFilter(watched, event);
    }

private:
    QRegion m_painted;
    int m_paints = 0;
};

qint64 areaOf(const QRegion &region)
{
    qint64 area = 0;
    for (const QRect &rect : region)
        area += qint64(rect.width()) * rect.height();
    return area;
}

// A RowModel log in a following list with log columns, shown.
struct Log
{
    RowModel model;
    LogListView view;
    std::optional<PaintRecorder> paints;

    Log()
    {
        view.setModel(&model);
        view.setLogColumns(true);
        view.setFollowsNewRows(true);
        // No focus frame on a current cell, and the same colours whether the window is
        // active or not: a list shown elsewhere (freshRows()) paints the same rows alike.
        view.setFocusPolicy(Qt::NoFocus);
        QPalette palette = view.palette();
        for (int role = 0; role < QPalette::NColorRoles; ++role)
            palette.setBrush(QPalette::Inactive, QPalette::ColorRole(role),
                palette.brush(QPalette::Active, QPalette::ColorRole(role)));
        view.setPalette(palette);
        view.resize(600, 300);
        view.show();
        paints.emplace(view.viewport());
    }
    // Whether the rows were painted (at least in part) after `change`.
    template <typename Change> bool paintedAfter(Change &&change)
    {
        const int before = paints->paints();
        change();
        return QTest::qWaitFor([&] { return paints->paints() > before; });
    }
    // `count` rows, closed; the last of them is the open row.
    void addRows(int count, const QString &prefix = QStringLiteral("row"))
    {
        for (int i = 0; i < count; ++i) {
            const qsizetype row = model.storedRowCount();
            model.appendRow(firstStamp.addMSecs(row * 37));
            model.appendLiterals(QStringLiteral("%1 %2 <b>%3</b>").arg(prefix).arg(row).arg(row * row).toLatin1());
        }
    }
    int wholeRows() const { return view.viewport()->height() / view.rowHeight(); }
};

QImage asRgb(const QImage &image)
{
    return image.convertToFormat(QImage::Format_RGB32);
}

// The list's rows as the window shows them now: painted by the updates the list asked for,
// over what was there before.
QImage shownRows(LogListView &view)
{
    QCoreApplication::sendPostedEvents();
    QWidget *window = view.window();
    const QPixmap screen = window->screen()->grabWindow(window->winId());
    const QRect rows(view.viewport()->mapTo(window, QPoint(0, 0)), view.viewport()->size());
    return asRgb(screen.copy(rows).toImage());
}

// The list's rows as a list that has painted nothing before paints them: a list of the
// same model, size, font, colours, columns and scrolling, never shown on screen.
QImage freshRows(const LogListView &shown)
{
    LogListView fresh;
    fresh.setAttribute(Qt::WA_DontShowOnScreen);
    fresh.setFocusPolicy(Qt::NoFocus);
    fresh.setFont(shown.font());
    fresh.setPalette(shown.palette());
    fresh.setModel(shown.model());
    fresh.resize(shown.size());
    fresh.show();
    QCoreApplication::sendPostedEvents();
    const QHeaderView *header = shown.horizontalHeader();
    for (int section = 0; section < header->count(); ++section)
        fresh.horizontalHeader()->resizeSection(section, header->sectionSize(section));
    fresh.verticalScrollBar()->setValue(shown.verticalScrollBar()->value());
    fresh.horizontalScrollBar()->setValue(shown.horizontalScrollBar()->value());
    if (fresh.viewport()->size() != shown.viewport()->size())
        qWarning() << "a fresh list shows" << fresh.viewport()->size() << "not" << shown.viewport()->size();
    return asRgb(fresh.viewport()->grab().toImage());
}

} // namespace

class TestLogListPainting : public QObject
{
    Q_OBJECT

private slots:
    // Whatever changed, the rows shown are the rows as they are now.
    void shownRowsFollowEveryChange_data()
    {
        QTest::addColumn<QString>("change");
        QTest::newRow("font") << QStringLiteral("font");
        QTest::newRow("text colour") << QStringLiteral("colour");
        QTest::newRow("milliseconds shown") << QStringLiteral("milliseconds");
        QTest::newRow("cleared, other rows") << QStringLiteral("cleared");
        QTest::newRow("rows taken away, other rows") << QStringLiteral("taken");
        QTest::newRow("Data column narrowed") << QStringLiteral("narrowed");
        QTest::newRow("scrolled back") << QStringLiteral("scrolled");
        QTest::newRow("time since the previous row") << QStringLiteral("time format");
        QTest::newRow("coloured rows, visible DEL") << QStringLiteral("colours");
    }
    void shownRowsFollowEveryChange()
    {
        QFETCH(QString, change);
        Log log;
        log.addRows(60);
        QVERIFY(log.paintedAfter([&] { log.model.publish(); }));
        QCOMPARE(shownRows(log.view), freshRows(log.view)); // every cell shown is laid out
        const auto changeIt = [&] {
            if (change == u"font") {
                QFont font = log.view.font();
                font.setPointSizeF(font.pointSizeF() + 1);
                log.view.setFont(font);
            } else if (change == u"colour") {
                QPalette palette = log.view.palette();
                palette.setColor(QPalette::Text, QColor(0x80, 0x00, 0x40));
                log.view.setPalette(palette);
            } else if (change == u"milliseconds") {
                log.model.setShowsMilliseconds(true);
            } else if (change == u"cleared") {
                log.model.clear();
                log.addRows(60, QStringLiteral("other"));
                log.model.publish();
            } else if (change == u"taken") {
                const auto archived = log.model.takeRows();
                log.addRows(60, QStringLiteral("more"));
                log.model.publish();
            } else if (change == u"narrowed") {
                log.view.horizontalHeader()->resizeSection(1, 90);
            } else if (change == u"scrolled") {
                log.view.verticalScrollBar()->setValue(3);
            } else if (change == u"time format") {
                log.model.setTimeFormat(TimeFormat::SincePrevious);
                log.view.displayChanged();
            } else if (change == u"colours") {
                for (int i = 0; i < 8; ++i) {
                    log.model.appendRow(firstStamp.addSecs(60 + i));
                    log.model.appendHex(0x1B);
                    log.model.appendLiterals("[1;3" + QByteArray::number(i) + "mlevel\x7F");
                    log.model.appendHex(0x1B);
                    log.model.appendLiterals("[0m after");
                }
                log.model.publish();
                log.model.setDataOptions({ false, false, true, true });
                log.view.displayChanged();
            }
        };
        QVERIFY(log.paintedAfter(changeIt));
        QCOMPARE(shownRows(log.view), freshRows(log.view));
    }

    // An SGR colour paints its text in that colour; without the option the escape shows as text.
    void colouredRowsShowTheirColour()
    {
        Log log;
        log.model.appendRow(firstStamp);
        log.model.appendHex(0x1B);
        log.model.appendLiterals("[31mMMMMMMMMMMMMMMMMMMMM");
        QVERIFY(log.paintedAfter([&] { log.model.publish(); }));
        // Red text: much red, little green or blue, antialiased edges aside.
        const auto hasRed = [](const QImage &image) {
            for (int y = 0; y < image.height(); ++y) {
                for (int x = 0; x < image.width(); ++x) {
                    const QColor c = image.pixelColor(x, y);
                    if (c.red() > 150 && c.green() < 80 && c.blue() < 80)
                        return true;
                }
            }
            return false;
        };
        QVERIFY(!hasRed(shownRows(log.view)));
        QVERIFY(log.paintedAfter([&] { log.model.setDataOptions({ false, false, true, false }); }));
        const QImage coloured = shownRows(log.view);
        QVERIFY(hasRed(coloured));
        QCOMPARE(coloured, freshRows(log.view));
    }

    // The open row is shown with its text as it grows, while rows come and the list follows.
    void theOpenRowIsShownAsItGrows()
    {
        Log log;
        log.addRows(40);
        QVERIFY(log.paintedAfter([&] { log.model.publish(); }));
        QCOMPARE(shownRows(log.view), freshRows(log.view));
        const auto shownAfter = [&](const char *step) {
            if (!log.paintedAfter([&] { log.model.publish(); })) {
                qWarning("nothing painted after: %s", step);
                return false;
            }
            const bool shown = shownRows(log.view) == freshRows(log.view);
            if (!shown)
                qWarning("not shown as it is after: %s", step);
            return shown;
        };
        log.model.appendLiterals(" grows");
        QVERIFY(shownAfter("the open row grew"));
        log.model.appendLiterals(" and grows");
        QVERIFY(shownAfter("it grew again"));
        log.model.appendLiterals(" and closes");
        log.addRows(1);
        QVERIFY(shownAfter("it grew as a new row came"));
        log.model.appendLiterals(" then");
        log.addRows(3);
        log.model.appendLiterals(" open");
        QVERIFY(shownAfter("it grew, rows came, the new open row grew"));
        log.model.appendLiterals(" last");
        log.addRows(log.wholeRows() + 5);
        QVERIFY(shownAfter("more rows came than the list shows"));
    }

    // A following list blits the rows it keeps and paints only the new ones and the one that
    // was open; rows added out of sight paint nothing.
    void onlyWhatChangedIsPainted()
    {
        Log log;
        log.addRows(100);
        QVERIFY(QTest::qWaitForWindowActive(&log.view));
        QVERIFY(log.paintedAfter([&] { log.model.publish(); }));
        QWidget *viewport = log.view.viewport();
        PaintRecorder &recorder = *log.paints;
        recorder.take();

        const int rowHeight = log.view.rowHeight();
        const int below = viewport->height() - log.wholeRows() * rowHeight; // under the last whole row
        for (const int added : { 1, 3 }) {
            // Once before counting: the first rows of a size may move the scroll bar's handle.
            log.model.appendLiterals(" closed");
            log.addRows(added);
            QVERIFY(log.paintedAfter([&] { log.model.publish(); }));
            recorder.take();
            // Painted again: the new rows, the one that was open, and the strip under them.
            log.model.appendLiterals(" x");
            log.addRows(added);
            QVERIFY(log.paintedAfter([&] { log.model.publish(); }));
            const QRegion painted = recorder.take();
            QVERIFY2(areaOf(painted) <= qint64(viewport->width()) * ((added + 1) * rowHeight + below),
                qPrintable(QStringLiteral("%1 rows added, painted %2 pixels of rows %3 high")
                               .arg(added)
                               .arg(areaOf(painted))
                               .arg(rowHeight)));
            QVERIFY(!painted.intersects(QRect(0, 0, viewport->width(), rowHeight)));
            QCOMPARE(shownRows(log.view), freshRows(log.view));
        }

        // Out of sight: the list holds still at the top and its rows stay as they are.
        log.view.setFollowsNewRows(false);
        QVERIFY(log.paintedAfter([&] { log.view.verticalScrollBar()->setValue(0); }));
        QCOMPARE(shownRows(log.view), freshRows(log.view));
        recorder.take();
        const int paintsBefore = recorder.paints();
        log.model.appendLiterals(" unseen");
        log.addRows(5);
        log.model.publish();
        log.model.publish(); // nothing new
        QTest::qWait(50);
        QCOMPARE(recorder.paints(), paintsBefore);
    }
};

QTEST_MAIN(TestLogListPainting)
#include "tst_loglistpainting.moc"
