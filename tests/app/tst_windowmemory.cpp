#include "archivedpage.h"
#include "findbar.h"
#include "loglistview.h"
#include "memorybudget.h"
#include "rowmodel.h"
#include "smalldisk.h"
#include "windowfixture.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QTabWidget>
#include <QTest>

namespace {

constexpr qsizetype Page = PageStore::PageSize;
constexpr int RowCount = 20000;
constexpr int NeedleRow = 50;

// Numbered lines of ~100 characters; one early line (on disk by the end) carries NEEDLE.
QByteArray sentLines()
{
    QByteArray bytes;
    for (int row = 0; row < RowCount; ++row) {
        bytes += "line " + QByteArray::number(row).rightJustified(6, '0') + ' ';
        bytes += row == NeedleRow ? QByteArray("NEEDLE") : QByteArray(88, char('a' + row % 26));
        bytes += '\n';
    }
    return bytes;
}

// The window's start-up idle tick may cut the row open at that moment in two: rows are
// compared by their bytes in order, without the row ends.
QByteArray withoutLineFeeds(QByteArray bytes)
{
    return bytes.replace('\n', QByteArray());
}

// The Data of an export's lines, joined: what was sent, for Text rows.
QByteArray exportedData(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    QByteArray data;
    for (const QByteArray &line : file.readAll().split('\n')) {
        if (line.isEmpty())
            continue;
        data += line.mid(line.indexOf('\t') + 1).chopped(1); // chopped: the CR
    }
    return data;
}

} // namespace

class TestWindowMemory : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Rows the budget moved to disk are shown, found, copied and exported as if in memory,
    // on the current log and on an archived page; closing the page frees its files.
    void rowsOnDiskWorkAsInMemory_data()
    {
        QTest::addColumn<bool>("archived");
        QTest::newRow("Current") << false;
        QTest::newRow("archived page") << true;
    }
    void rowsOnDiskWorkAsInMemory()
    {
        QFETCH(bool, archived);
        QTemporaryDir cache;
        WindowFixture fixture;
        fixture.memoryBudget = std::make_shared<MemoryBudget>(8 * Page, cache.path());
        MemoryBudget &budget = *fixture.memoryBudget;
        fixture.start();
        const WindowParts &parts = fixture.parts();
        const QByteArray sent = sentLines();
        QVERIFY(fixture.pty.write(sent));
        QVERIFY(fixture.waitForRows(RowCount, 20000));
        QVERIFY(budget.filedBytes() > 20 * Page);
        QVERIFY(budget.residentBytes() <= budget.limit());
        const QByteArray needleLine = parts.rows().logLine(NeedleRow) + '\n';

        LogListView *view = parts.currentLog;
        if (archived) {
            parts.archiveAction->trigger();
            parts.pages->setCurrentIndex(1);
            view = qobject_cast<ArchivedPage *>(parts.pages->widget(1))->view();
        }
        view->scrollToTop();
        // The current log's last column is Data; an archived page shows whole lines.
        const QString firstRow = view->model()->index(0, view->model()->columnCount() - 1).data().toString();
        QVERIFY2(firstRow.endsWith(QStringLiteral("line 000000 ") + QString(88, u'a')), qPrintable(firstRow));

        fixture.window().activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&fixture.window()));
        view->setFocus();
        QTest::keyClick(view, Qt::Key_F, Qt::ControlModifier);
        auto *bar = fixture.window().findChild<FindBar *>(QStringLiteral("findBar"));
        QVERIFY(bar);
        auto *field = bar->findChild<QLineEdit *>(QStringLiteral("findField"));
        QTest::keyClicks(field, QStringLiteral("NEEDLE"));
        QTest::keyClick(field, Qt::Key_Return);
        QTRY_COMPARE(view->currentIndex().row(), NeedleRow);
        QTest::keyClick(field, Qt::Key_Escape);
        QGuiApplication::clipboard()->clear();
        QTest::keyClick(view, Qt::Key_C, Qt::ControlModifier);
        QCOMPARE(QGuiApplication::clipboard()->text(), QString::fromLocal8Bit(needleLine));

        const QString path = QDir(fixture.folder()).filePath(QStringLiteral("export.log"));
        fixture.exportTo(path);
        QCOMPARE(exportedData(path), withoutLineFeeds(sent));

        if (archived) {
            const qsizetype filedBefore = budget.filedBytes();
            parts.pages->setCurrentIndex(1);
            parts.closePageAction->trigger();
            QCOMPARE(parts.pages->count(), 1);
            QVERIFY(budget.filedBytes() < filedBefore);
            QCOMPARE(budget.filedBytes(), parts.rows().filedBytes());
        }
    }

    // A disk that fills up: one message naming the folder, every row kept (in memory).
    void fullDiskIsToldOnceAndRowsStay()
    {
        SmallDisk disk(256);
        if (!disk.isValid())
            QSKIP("needs the right to mount a small disk");
        WindowFixture fixture;
        fixture.memoryBudget
            = std::make_shared<MemoryBudget>(2 * Page, QDir(disk.path()).filePath(QStringLiteral("rows")));
        fixture.start();
        const QByteArray sent = sentLines();
        QVERIFY(fixture.pty.write(sent));
        QVERIFY(fixture.waitForRows(RowCount, 20000));
        QTRY_COMPARE(fixture.errors.size(), 1);
        QVERIFY2(fixture.errors.first().startsWith(QStringLiteral("Cannot keep rows on disk in ")),
            qPrintable(fixture.errors.first()));
        QVERIFY(fixture.memoryBudget->residentBytes() > 20 * Page);

        const QString path = QDir(fixture.folder()).filePath(QStringLiteral("export.log"));
        fixture.exportTo(path);
        QCOMPARE(exportedData(path), withoutLineFeeds(sent));
        QCOMPARE(fixture.errors.size(), 1);
    }
};

QTEST_MAIN(TestWindowMemory)
#include "tst_windowmemory.moc"
