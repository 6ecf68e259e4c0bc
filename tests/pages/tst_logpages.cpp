// The pages without a port or a window: archived logs becoming pages with their captions and
// summaries, closing, which page is shown and what it gives to export, and milliseconds.
#include "logpages.h"

#include "archivedpage.h"
#include "capturesession.h"
#include "frozenlogmodel.h"
#include "logexport.h"
#include "loglistview.h"
#include "rowmodel.h"

#include <QAction>
#include <QFile>
#include <QHeaderView>
#include <QLineEdit>
#include <QSignalSpy>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QtTest>

using namespace Qt::StringLiterals;

namespace {

// Every row in these tests falls on this date, so a test picks only times, and the expected texts
// can spell out "15 Dec 2026".
const QDate Day(2026, 12, 15);

// A file that can't be opened reads as "<unreadable>", so it can't be mistaken for an empty one
// when compared. Opening without the Text flag keeps "\r\n" as it is on disk, which the export
// tests compare.
QByteArray readFile(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<unreadable>");
}

// "Current" over rows in the C locale ("15 Dec 2026 12:00:01"), as the window has it.
struct Pages
{
    Pages()
    {
        rows.setLocale(QLocale::c());
        pages.showCurrentLog(rows);
        // Found by object name: renaming the tab widget would leave this null, and the tests use
        // it unchecked.
        tabs = pages.findChild<QTabWidget *>(u"pages"_s);
    }

    // Rows with these Data, a second apart from `start`, handed over as the session does.
    ArchivedLog archiveOf(const QStringList &data, const QTime &start)
    {
        // Three texts from 12:00:01 give rows at 12:00:01, 12:00:02 and 12:00:03. The date stays
        // Day while addSecs() wraps at midnight, so `start` needs room for all rows before then.
        for (qsizetype i = 0; i < data.size(); ++i) {
            rows.appendRow(QDateTime(Day, start.addSecs(int(i))));
            rows.appendLiterals(data[i].toLatin1());
        }
        ArchivedLog log;
        log.startTime = QDateTime(Day, start);
        // Takes every row stored so far, also those a test appended before the call, and leaves
        // the model empty for the next log.
        log.rows = rows.takeRows();
        return log;
    }
    void archive(const QStringList &data, const QTime &start) { pages.addArchivedPage(archiveOf(data, start)); }

    // Null for "Current", which is no ArchivedPage, and for an index without a tab. The nth
    // archived log is at index n, as "Current" holds index 0.
    ArchivedPage *page(int index) const { return qobject_cast<ArchivedPage *>(tabs->widget(index)); }
    QStringList captions() const
    {
        QStringList texts;
        for (int i = 0; i < tabs->count(); ++i)
            texts.append(tabs->tabText(i));
        return texts;
    }

    // Members are destroyed in reverse order: declared after `pages`, the model would go while the
    // pages given a reference to it still exist.
    RowModel rows; // outlives the pages
    LogPages pages;
    // A child of `pages`, which owns it; valid only as long as `pages` is.
    QTabWidget *tabs = nullptr;
};

} // namespace

// Each test slot builds its own Pages, so no tabs, rows or settings carry over from one test to
// the next. Qt Test runs a slot once for each row its _data twin adds.
class TestLogPages : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void archivedLogBecomesAPageNamingItsSource()
    {
        Pages p;
        // Set up before the first archive, so the check for no signals at the end covers both
        // pages being added.
        QSignalSpy changes(&p.pages, &LogPages::currentChanged);
        p.pages.setSource({ u"ttyUSB0"_s, 115200 });
        p.archive({ u"one"_s, u"two"_s, u"three"_s }, QTime(12, 0, 1));
        // The next log comes from another port: the first page still names its own.
        p.pages.setSource({ u"COM3"_s, 9600 });
        p.archive({ u"four"_s }, QTime(12, 10, 0));

        QCOMPARE(p.captions(), QStringList({ u"Current"_s, u"12:00:01"_s, u"12:10:00"_s }));
        QCOMPARE(p.tabs->tabToolTip(0), QString());
        // Several rows give a span with the date written once, from the first row's time to the
        // last one's; a single row, as below, gives one time and "1 row".
        QCOMPARE(p.tabs->tabToolTip(1), u"ttyUSB0 at 115200 baud\n15 Dec 2026 12:00:01 \u2013 12:00:03\n3 rows"_s);
        QCOMPARE(p.tabs->tabToolTip(2), u"COM3 at 9600 baud\n15 Dec 2026 12:10:00\n1 row"_s);
        QCOMPARE(p.page(1)->accessibleName(), u"12:00:01"_s);
        // The text in memory ends its lines with "\n"; the exported files below end theirs with
        // "\r\n".
        QCOMPARE(p.page(1)->log().text(),
            QByteArray("15 Dec 2026 12:00:01\tone\n15 Dec 2026 12:00:02\ttwo\n15 Dec 2026 12:00:03\tthree\n"));
        // Archiving leaves the page shown as it was.
        QVERIFY(p.pages.isCurrentShown());
        QCOMPARE(changes.size(), 0);
        QCOMPARE(p.rows.storedRowCount(), 0);
    }

    // Each row's time differs from the system locale's text in at least one of them: the
    // caption follows the rows, whatever the machine's locale.
    void captionIsInTheRowsLocale_data()
    {
        QTest::addColumn<QLocale>("locale");
        QTest::addColumn<QString>("caption");
        QTest::newRow("German") << QLocale(QLocale::German, QLocale::Germany) << u"13:05:09"_s;
        QTest::newRow("Finnish") << QLocale(QLocale::Finnish, QLocale::Finland) << u"13.05.09"_s;
    }
    void captionIsInTheRowsLocale()
    {
        QFETCH(QLocale, locale);
        QFETCH(QString, caption);
        Pages p;
        // Replaces the C locale the fixture set, and does so before archiving, as the caption is
        // made from the rows handed over.
        p.rows.setLocale(locale);
        p.archive({ u"row"_s }, QTime(13, 5, 9));
        QCOMPARE(p.tabs->tabText(1), caption);
        QVERIFY(p.tabs->tabToolTip(1).contains(caption));
    }

    void closingShowsTheNextPage_data()
    {
        QTest::addColumn<int>("shown");
        QTest::addColumn<QStringList>("captionsLeft");
        QTest::addColumn<int>("shownAfter");
        QTest::addColumn<QList<bool>>("signalled"); // currentChanged's arguments on closing
        // Closing index 2 (10:00:02) moves 10:00:03 from index 3 to 2. The index shown stays 2
        // though the page is another one, and currentChanged still comes once, with false.
        QTest::newRow("a middle page: its right-hand neighbour")
            << 2 << QStringList { u"Current"_s, u"10:00:01"_s, u"10:00:03"_s } << 2 << QList<bool> { false };
        // Index 3 has no right-hand neighbour, so "Current" is shown, not 10:00:02 on its left,
        // and the signal carries true.
        QTest::newRow("the last page: round to Current")
            << 3 << QStringList { u"Current"_s, u"10:00:01"_s, u"10:00:02"_s } << 0 << QList<bool> { true };
        QTest::newRow("Current stays") << 0 << QStringList { u"Current"_s, u"10:00:01"_s, u"10:00:02"_s, u"10:00:03"_s }
                                       << 0 << QList<bool> {};
    }
    void closingShowsTheNextPage()
    {
        QFETCH(int, shown);
        QFETCH(QStringList, captionsLeft);
        QFETCH(int, shownAfter);
        QFETCH(QList<bool>, signalled);
        Pages p;
        for (int second = 1; second <= 3; ++second)
            p.archive({ u"r%1"_s.arg(second) }, QTime(10, 0, second));
        p.tabs->setCurrentIndex(shown);
        // Made after the page was chosen, so that only the signals from closing are counted.
        QSignalSpy changes(&p.pages, &LogPages::currentChanged);
        p.pages.closePageAction()->trigger();

        QCOMPARE(p.captions(), captionsLeft);
        QCOMPARE(p.tabs->currentIndex(), shownAfter);
        QList<bool> told;
        for (const QList<QVariant> &change : std::as_const(changes))
            told.append(change.constFirst().toBool());
        QCOMPARE(told, signalled);
        // Closed pages are gone, not hidden.
        QCOMPARE(p.pages.findChildren<ArchivedPage *>().size(), captionsLeft.size() - 1);
    }

    void showingAPageTellsWhetherItIsCurrent()
    {
        Pages p;
        p.archive({ u"r"_s }, QTime(10, 0, 0));
        QSignalSpy changes(&p.pages, &LogPages::currentChanged);
        p.tabs->setCurrentIndex(1);
        p.tabs->setCurrentIndex(0);
        QCOMPARE(changes.size(), 2);
        QCOMPARE(changes[0].constFirst().toBool(), false);
        QCOMPARE(changes[1].constFirst().toBool(), true);
    }

    // What export, copy and find work on follows the page shown; a file rows are logged to is
    // never replaced.
    void exportWritesThePageShown()
    {
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        Pages p;
        p.archive({ u"archived"_s }, QTime(9, 0, 0));
        // Appended only after archiving: any earlier, takeRows() would have moved this row to the
        // archived page.
        p.rows.appendRow(QDateTime(Day, QTime(9, 30, 0)));
        p.rows.appendLiterals("current");
        const QString current = dir.filePath(u"current.log"_s);
        const QString archived = dir.filePath(u"archived.log"_s);

        QCOMPARE(p.pages.shownView(), p.pages.currentLog());
        QCOMPARE(p.pages.shownLines(), &p.rows);
        p.pages.exportShownPageTo(current);
        p.tabs->setCurrentIndex(1);
        QCOMPARE(p.pages.shownView(), p.page(1)->view());
        // Compares addresses: the lines offered must be the page's own log, not a copy with equal
        // text.
        QCOMPARE(p.pages.shownLines(), &p.page(1)->log());
        p.pages.exportShownPageTo(archived);

        QCOMPARE(readFile(current), QByteArray("15 Dec 2026 09:30:00\tcurrent\r\n"));
        QCOMPARE(readFile(archived), QByteArray("15 Dec 2026 09:00:00\tarchived\r\n"));
    }

    void exportRefusesTheFileRowsAreLoggedTo()
    {
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const QString logged = dir.filePath(u"logged.log"_s);
        {
            // The inner scope closes the file, so its 13 bytes (11 letters and spaces, then
            // "\r\n") are on disk before anything reads it.
            QFile file(logged);
            QVERIFY(file.open(QIODevice::WriteOnly));
            QCOMPARE(file.write("rows so far\r\n"), 13);
        }
        Pages p;
        p.archive({ u"archived"_s }, QTime(9, 0, 0));
        p.pages.setExportRefusal([&](const QString &path) { return path == logged; });
        for (const int shown : { 0, 1 }) {
            p.tabs->setCurrentIndex(shown);
            // Stays empty if nothing is thrown, so an export that goes through fails the
            // comparison below.
            QString message;
            try {
                p.pages.exportShownPageTo(logged);
            } catch (const ExportError &error) {
                message = QString::fromStdString(error.what());
            }
            QCOMPARE(message, u"Cannot create file %1: rows are being logged to it"_s.arg(logged));
            // The contents are checked as well as the message: refusing after the file was opened
            // for writing could already have emptied it.
            QCOMPARE(readFile(logged), QByteArray("rows so far\r\n"));
        }
        // The loop ends with index 1 shown, so this export holds the archived row. It also shows
        // that the refusal goes by path and doesn't block the page.
        const QString other = dir.filePath(u"other.log"_s);
        p.pages.exportShownPageTo(other);
        QCOMPARE(readFile(other), QByteArray("15 Dec 2026 09:00:00\tarchived\r\n"));
    }

    // An archived page reads as "Current" did: the same header and columns, every row the log
    // held (those not yet shown too), a detail line, and a Timestamp column that fits its texts.
    void archivedPageShowsTheLogColumns()
    {
        Pages p;
        p.pages.resize(900, 500);
        // isVisible() is true only if all the parents are shown too, so the header and detail line
        // checks need this.
        p.pages.show();
        p.archive({ u"first"_s, u"second row, the longer"_s }, QTime(12, 0, 0));
        p.tabs->setCurrentIndex(1);
        ArchivedPage *page = p.page(1);
        QVERIFY(page);
        FrozenLogView *view = page->view();
        const QAbstractItemModel *model = view->model();
        QCOMPARE(model->rowCount(), 2);
        QCOMPARE(model->columnCount(), 2);
        QVERIFY(view->horizontalHeader()->isVisible());
        QCOMPARE(model->headerData(0, Qt::Horizontal).toString(), u"Timestamp"_s);
        QCOMPARE(model->headerData(1, Qt::Horizontal).toString(), u"Data"_s);
        for (int row = 0; row < 2; ++row) {
            // Joining the two cells with the TAB gives back the log's line, so the view and the
            // text can't drift apart.
            const QString cells
                = model->index(row, 0).data().toString() + u'\t' + model->index(row, 1).data().toString();
            QCOMPARE(cells, QString::fromLatin1(page->log().line(row)));
        }

        auto *detail = page->findChild<QLineEdit *>(u"archivedRowText"_s);
        QVERIFY(detail);
        QVERIFY(detail->isVisible());
        view->setCurrentIndex(model->index(1, 0));
        QCOMPARE(detail->text(), u"second row, the longer"_s);

        // Measured before ".000" is added to the times. Only growth is checked, as the width in
        // pixels depends on the font.
        const int narrow = view->horizontalHeader()->sectionSize(0);
        p.pages.setShowsMilliseconds(true);
        QVERIFY2(view->horizontalHeader()->sectionSize(0) > narrow,
            qPrintable(u"%1 px, before %2"_s.arg(view->horizontalHeader()->sectionSize(0)).arg(narrow)));
        QVERIFY(model->index(0, 0).data().toString().endsWith(u".000"_s));
    }

    // Chosen in the menu or set from the settings, it reaches "Current" and every page,
    // those archived before and after; only the menu tells it was chosen.
    void millisecondsReachEveryPage()
    {
        Pages p;
        p.rows.appendRow(QDateTime(Day, QTime(8, 0, 0, 250)));
        // The empty list adds no rows, so this page holds just the row appended above, with its
        // 250 ms and no Data. Its line therefore ends in the TAB.
        p.pages.addArchivedPage(p.archiveOf({}, QTime(8, 0, 0)));
        p.archive({ u"b"_s }, QTime(8, 0, 1, 500));
        QSignalSpy chosen(&p.pages, &LogPages::millisecondsChosen);
        // Reads the lines anew at each call, so the same check serves before and after the switch.
        const auto lines = [&p] {
            return QStringList { QString::fromLatin1(p.page(1)->log().line(0)),
                QString::fromLatin1(p.page(2)->log().line(0)) };
        };

        p.pages.setShowsMilliseconds(true);
        QVERIFY(p.pages.showsMilliseconds());
        QVERIFY(p.rows.showsMilliseconds());
        QCOMPARE(lines(), QStringList({ u"15 Dec 2026 08:00:00.250\t"_s, u"15 Dec 2026 08:00:01.500\tb"_s }));
        QCOMPARE(chosen.size(), 0);
        p.archive({ u"c"_s }, QTime(8, 0, 2));
        QCOMPARE(p.page(3)->log().line(0), QByteArray("15 Dec 2026 08:00:02.000\tc"));

        auto *menuEntry = p.pages.findChild<QAction *>(u"millisecondsAction"_s);
        QVERIFY(menuEntry);
        // The setter must have checked the entry too: trigger() flips it, and from an unchecked
        // state it would turn milliseconds on instead of off.
        QVERIFY(menuEntry->isChecked());
        menuEntry->trigger();
        QVERIFY(!p.pages.showsMilliseconds());
        QVERIFY(!p.rows.showsMilliseconds());
        QCOMPARE(lines(), QStringList({ u"15 Dec 2026 08:00:00\t"_s, u"15 Dec 2026 08:00:01\tb"_s }));
        QCOMPARE(p.page(3)->log().line(0), QByteArray("15 Dec 2026 08:00:02\tc"));
        QCOMPARE(chosen.size(), 1);
        QCOMPARE(chosen[0].constFirst().toBool(), false);
    }
};

// Creates a QApplication, which the widgets under test need.
QTEST_MAIN(TestLogPages)
#include "tst_logpages.moc"
