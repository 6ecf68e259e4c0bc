// Reading a live log under the real window: the list holds still for the reader while rows
// keep arriving, and a long row can be read to its end.
#include "windowfixture.h"

#include "capturesession.h"
#include "currentrowtext.h"
#include "loglistview.h"
#include "rowmodel.h"
#include "vantreelapplication.h"

#include <QAbstractButton>
#include <QAction>
#include <QClipboard>
#include <QHeaderView>
#include <QScrollBar>
#include <QtTest>

namespace {

QByteArray numberedLines(int from, int count)
{
    QByteArray lines;
    for (int i = from; i < from + count; ++i)
        lines += "line " + QByteArray::number(i) + '\n';
    return lines;
}

} // namespace

class TestWindowReading : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Scrolled back, the list stays where the reader left it while rows arrive below, and
    // says how many; a click and a Shift+click on one spot, with rows arriving between
    // them, select and copy that one row. End follows again.
    void aScrolledBackListHoldsWhileRowsArrive()
    {
        WindowFixture fixture;
        MainWindow &window = fixture.start();
        const WindowParts &parts = fixture.parts();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        QVERIFY(fixture.pty.write(numberedLines(0, 300)));
        QVERIFY(fixture.waitForRows(300));
        LogListView &list = *parts.currentLog;
        QScrollBar *bar = list.verticalScrollBar();
        QTRY_COMPARE(bar->value(), bar->maximum());

        bar->setValue(bar->maximum() - 40);
        const int firstShown = list.indexAt(QPoint(1, 1)).row();
        QVERIFY(fixture.pty.write(numberedLines(300, 5)));
        QVERIFY(fixture.waitForRows(305));
        QCOMPARE(list.indexAt(QPoint(1, 1)).row(), firstShown);
        auto *indicator = list.findChild<QAbstractButton *>(QStringLiteral("newRowsIndicator"));
        QVERIFY(indicator);
        QTRY_VERIFY(indicator->isVisible());
        QCOMPARE(indicator->text(), QStringLiteral("5 new rows"));

        const QPoint spot(list.horizontalHeader()->sectionPosition(1) + 5, list.rowHeight() * 3 + 2);
        const int clickedRow = list.indexAt(spot).row();
        QTest::mouseClick(list.viewport(), Qt::LeftButton, {}, spot);
        QVERIFY(fixture.pty.write(numberedLines(305, 20)));
        QVERIFY(fixture.waitForRows(325));
        QTest::mouseClick(list.viewport(), Qt::LeftButton, Qt::ShiftModifier, spot);
        parts.copyAction->trigger();
        QCOMPARE(QGuiApplication::clipboard()->text(), QString::fromLocal8Bit(parts.rows().logLine(clickedRow) + '\n'));
        QCOMPARE(indicator->text(), QStringLiteral("25 new rows"));

        list.setFocus();
        QTest::keyClick(&list, Qt::Key_End);
        QVERIFY(!indicator->isVisible());
        QVERIFY(fixture.pty.write(numberedLines(325, 50)));
        QVERIFY(fixture.waitForRows(375));
        QCOMPARE(bar->value(), bar->maximum());
        const QModelIndex lastRow = list.model()->index(list.model()->rowCount() - 1, 0);
        QVERIFY(list.viewport()->rect().contains(list.visualRect(lastRow)));
    }

    // "Current" scrolls sideways to a long row's end, and the row's whole Data is under the
    // list once it is the current row; past the line's limit the line says what it left out.
    void aLongRowCanBeReadToItsEnd_data()
    {
        QTest::addColumn<int>("length");
        QTest::addRow("10,000 characters") << 10'000;
        QTest::addRow("past the line's limit") << int(CurrentRowText::ShownLimit) + 4'464;
    }
    void aLongRowCanBeReadToItsEnd()
    {
        QFETCH(int, length);
        WindowFixture fixture;
        MainWindow &window = fixture.start();
        const WindowParts &parts = fixture.parts();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        // The start-up idle tick closes the row open at that moment: past it, the long row
        // stays one row however slowly it arrives.
        auto *idleTimer = parts.session->findChild<QTimer *>(QStringLiteral("idleTimer"));
        QVERIFY(idleTimer);
        QTRY_VERIFY(!idleTimer->isActive());
        QByteArray row;
        for (int i = 0; i < length; ++i)
            row += char('a' + i % 26);
        QVERIFY(fixture.pty.write("short\n" + row + "\nafter\n"));
        QVERIFY(fixture.waitForRows(3));
        QTRY_COMPARE(parts.rows().dataCharCount(1), qsizetype(length));

        LogListView &list = *parts.currentLog;
        const QString shownPart = parts.rows().data(parts.rows().index(1, 1)).toString();
        QTRY_VERIFY(list.horizontalHeader()->sectionSize(1) >= list.fontMetrics().horizontalAdvance(shownPart));
        QScrollBar *across = list.horizontalScrollBar();
        QVERIFY(across->maximum() > 0);
        across->setValue(across->maximum());
        QVERIFY(list.visualRect(parts.rows().index(1, 1)).right()
            <= list.viewport()->width() + 2 * list.fontMetrics().averageCharWidth());

        auto *rowText = window.findChild<CurrentRowText *>(QStringLiteral("currentRowText"));
        QVERIFY(rowText);
        QVERIFY(rowText->text().isEmpty());
        QTest::mouseClick(list.viewport(), Qt::LeftButton, {}, QPoint(5, list.rowHeight() + 2));
        QCOMPARE(list.currentIndex().row(), 1);
        if (length <= CurrentRowText::ShownLimit) {
            QCOMPARE(rowText->text(), QString::fromLatin1(row));
        } else {
            QVERIFY(rowText->text().startsWith(QString::fromLatin1(row.left(CurrentRowText::ShownLimit))));
            QVERIFY2(rowText->text().endsWith(QStringLiteral(" … 4,464 more characters: Export saves the whole row")),
                qPrintable(rowText->text().right(80)));
        }
        QVERIFY(rowText->isReadOnly());
        rowText->selectAll();
        QCOMPARE(rowText->selectedText(), rowText->text());
    }
};

int main(int argc, char *argv[])
{
    VantreelApplication app(argc, argv);
    TestWindowReading test;
    return QTest::qExec(&test, argc, argv);
}
#include "tst_windowreading.moc"
