#include "memorybudget.h"
#include "rowmodel.h"
#include "spillablerows.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QLockFile>
#include <QSignalSpy>
#include <QSysInfo>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

#ifdef Q_OS_UNIX
#include "foreignowner.h"
#include "smalldisk.h"

#include <csignal>
#include <sys/resource.h>
#include <sys/stat.h>
#endif

namespace {

constexpr qsizetype Page = PageStore::PageSize;

// Rows of every kind of Data: plain runs, hex bytes, escaped printables, long and empty rows.
void fill(RowModel &rows, qsizetype count, qsizetype seed = 0)
{
    for (qsizetype i = 0; i < count; ++i) {
        const qsizetype n = seed + i;
        rows.appendRow(DateTimeText::WallClock(1'700'000'000'000 + n * 7));
        switch (n % 5) {
        case 0:
            rows.appendLiterals(QByteArray("row ") + QByteArray::number(n) + QByteArray(int(n % 200), 'x'));
            break;
        case 1:
            rows.appendHexBytes(QByteArray::number(n * 7919).repeated(int(n % 40 + 1)));
            break;
        case 2:
            rows.appendHex(quint8(n));
            rows.appendLiteral(char(n % 256));
            break;
        case 3:
            break; // empty Data
        default:
            rows.appendLiterals(QByteArray(int(n % 3000), char('a' + n % 26)));
        }
    }
}

// The Log lines of every row, as export writes them.
QByteArray allLines(const RowModel &rows)
{
    QByteArray out;
    rows.appendLines(out, 0, rows.storedRowCount() - 1, "\n");
    return out;
}

QStringList entriesUnder(const QString &path)
{
    return QDir(path).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden);
}

// A store as the budget sees it: the bytes it could move, and what each move was asked for.
// Set `refusal` to make moves fail after `movesBeforeRefusal` bytes.
class ScriptedStore : public SpillableRows
{
public:
    ScriptedStore(MemoryBudget &budget, qsizetype initiallyMovable)
        : movable(initiallyMovable)
        , m_budget(budget)
    {
        m_budget.addStore(*this);
    }
    ~ScriptedStore() { m_budget.removeStore(*this); }
    Q_DISABLE_COPY_MOVE(ScriptedStore)

    qsizetype movableBytes() const override { return movable; }
    Moved moveOldest(qsizetype bytes, SpillFolder & /*folder*/) override
    {
        asked.append(bytes);
        Moved moved;
        moved.bytes = std::min(movable, (bytes + Page - 1) / Page * Page);
        if (refusal) {
            moved.bytes = std::min(moved.bytes, movesBeforeRefusal);
            moved.failure = refusal;
            moved.file = file;
        }
        movable -= moved.bytes;
        return moved;
    }

    qsizetype movable = 0;
    QList<qsizetype> asked;
    std::optional<QString> refusal;
    qsizetype movesBeforeRefusal = 0;
    QString file;

private:
    MemoryBudget &m_budget;
};

} // namespace

class TestMemoryBudget : public QObject
{
    Q_OBJECT

private slots:
    void oldestStoreMovesFirstAndABacklogInSteps();
    void refusalIsToldOncePerStreakNamingTheFile();
    void rowsBeyondTheLimitReadBackExactly();
    void archivedRowsShareTheLimitAndLeaveNothingBehind();
    void folderIsPrivateAndGoesWithTheBudget();
    void leftoversOfDeadSessionsAreRemoved();
    void folderThatCannotBeMadeKeepsRowsInMemory();
    void diskBackAfterRefusingTakesTheBacklogInSteps();
    void pageThatCannotBeReadBackLeavesWritingOn();
    void readFailureIsToldOnceAfterTheRead_data();
    void readFailureIsToldOnceAfterTheRead();
    void noCacheFolderKeepsRowsInMemoryAndTouchesNoOtherFolder();
#ifdef Q_OS_UNIX
    void diskRefusingMidwayKeepsEveryRow();
    void fullDiskSaysSo();
    void leftoversNeverLeadOutOfTheRoot();
    void untrustedRowsFolderIsRefusedAndLeftAlone_data();
    void untrustedRowsFolderIsRefusedAndLeftAlone();
#endif
};

// The budget's own rules, with stores that only say what they could move.
void TestMemoryBudget::oldestStoreMovesFirstAndABacklogInSteps()
{
    QTemporaryDir root;
    MemoryBudget budget(2 * Page, root.path());
    ScriptedStore archived(budget, 0);
    ScriptedStore current(budget, 0);
    budget.grew(30 * Page); // nothing to spare yet: all of it stays
    QCOMPARE(budget.residentBytes(), 30 * Page);
    QVERIFY(archived.asked.isEmpty());

    archived.movable = 2 * Page;
    current.movable = 40 * Page;
    budget.grew(Page);
    // Eight times what grew, the store added first first.
    QCOMPARE(archived.asked, QList<qsizetype> { 2 * Page });
    QCOMPARE(current.asked, QList<qsizetype> { 6 * Page });
    QCOMPARE(budget.residentBytes(), 23 * Page);
    QCOMPARE(budget.filedBytes(), 8 * Page);
    QVERIFY(QFileInfo(budget.folderPath()).isDir());

    budget.released(3 * Page, 8 * Page);
    QCOMPARE(budget.residentBytes(), 20 * Page);
    QCOMPARE(budget.filedBytes(), 0);
}

void TestMemoryBudget::refusalIsToldOncePerStreakNamingTheFile()
{
    QTemporaryDir root;
    MemoryBudget budget(Page, root.path());
    budget.setRetryInterval(std::chrono::milliseconds(0));
    QSignalSpy failures(&budget, &MemoryBudget::storageFailed);
    ScriptedStore store(budget, 100 * Page);
    store.refusal = QStringLiteral("the disk says no");
    store.file = root.filePath(QStringLiteral("rows-1.bin"));
    for (int i = 0; i < 3; ++i)
        budget.grew(Page);
    QCOMPARE(store.asked.size(), 2); // the first growth fit
    QCOMPARE(failures.size(), 1);
    QCOMPARE(failures.first().first().toString(),
        QStringLiteral("Cannot keep rows on disk in %1: the disk says no. New rows stay in memory, and Vantreel "
                       "tries the disk again in a minute")
            .arg(QDir::toNativeSeparators(store.file)));

    // A move that goes through ends the streak; the next refusal, without a file, names the root.
    store.movesBeforeRefusal = Page;
    store.file.clear();
    budget.grew(Page);
    QCOMPARE(failures.size(), 2);
    QVERIFY(failures.last().first().toString().startsWith(
        QStringLiteral("Cannot keep rows on disk in %1: ").arg(QDir::toNativeSeparators(root.path()))));
    QCOMPARE(budget.filedBytes(), Page);

    // While resting after a refusal the store is not asked.
    store.movesBeforeRefusal = 0;
    budget.setRetryInterval(std::chrono::hours(1));
    budget.grew(Page);
    const qsizetype askedBefore = store.asked.size();
    budget.grew(Page);
    QCOMPARE(store.asked.size(), askedBefore);
    QCOMPARE(failures.size(), 2);
}

void TestMemoryBudget::rowsBeyondTheLimitReadBackExactly()
{
    QTemporaryDir root;
    auto budget = std::make_shared<MemoryBudget>(8 * Page, root.path());
    RowModel filed;
    filed.setMemoryBudget(budget);
    RowModel reference;
    fill(filed, 20000);
    fill(reference, 20000);

    QVERIFY(budget->filedBytes() > 10 * Page);
    QVERIFY2(budget->residentBytes() <= budget->limit(), qPrintable(QString::number(budget->residentBytes())));
    QCOMPARE(filed.memoryUsage() < 10 * Page, true);
    QCOMPARE(allLines(filed), allLines(reference));
    // Random reads jump between pages on disk and the cache.
    for (qsizetype row : { 19999, 0, 12345, 1, 4096, 4095, 8191, 777, 19998 }) {
        QCOMPARE(filed.dataText(row), reference.dataText(row));
        QCOMPARE(filed.timestampText(row), reference.timestampText(row));
        QCOMPARE(filed.dataCharCount(row), reference.dataCharCount(row));
        QCOMPARE(filed.data(filed.index(0, 1)), reference.data(reference.index(0, 1)));
    }
    // The last row keeps growing in memory.
    filed.appendLiterals("tail");
    reference.appendLiterals("tail");
    QCOMPARE(filed.logLine(19999), reference.logLine(19999));
}

void TestMemoryBudget::archivedRowsShareTheLimitAndLeaveNothingBehind()
{
    QTemporaryDir root;
    auto budget = std::make_shared<MemoryBudget>(8 * Page, root.path());
    RowModel current;
    current.setMemoryBudget(budget);
    fill(current, 6000);
    const QByteArray archivedLines = allLines(current);
    std::unique_ptr<RowModel> archived = current.takeRows();
    QCOMPARE(archived->memoryBudget(), budget);
    fill(current, 6000, 6000);
    RowModel reference;
    fill(reference, 6000, 6000);

    QVERIFY(budget->residentBytes() <= budget->limit());
    QCOMPARE(allLines(*archived), archivedLines);
    QCOMPARE(allLines(current), allLines(reference));
    // The archived log, never growing again, went to disk before the rows arriving now.
    QVERIFY(archived->memoryUsage() < current.memoryUsage());

    const QString folder = budget->folderPath();
    QVERIFY(!folder.isEmpty());
    QCOMPARE(entriesUnder(folder).size(), 4); // two files for each log
    archived.reset();
    current.clear();
    QCOMPARE(entriesUnder(folder), QStringList());
    QCOMPARE(budget->filedBytes(), 0);
    QCOMPARE(budget->residentBytes(), 0);
}

void TestMemoryBudget::folderIsPrivateAndGoesWithTheBudget()
{
    QTemporaryDir parent;
    const QString root = parent.filePath(QStringLiteral("cache/rows"));
    QString folder;
    {
        auto budget = std::make_shared<MemoryBudget>(2 * Page, root);
        RowModel rows;
        rows.setMemoryBudget(budget);
        fill(rows, 3000);
        folder = budget->folderPath();
        QVERIFY(QFileInfo(folder).isDir());
        QVERIFY(folder.startsWith(root + u'/'));
#ifdef Q_OS_UNIX
        constexpr auto OwnerOnly = QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner;
        const auto others = QFile::ReadGroup | QFile::WriteGroup | QFile::ExeGroup | QFile::ReadOther
            | QFile::WriteOther | QFile::ExeOther;
        QCOMPARE(QFileInfo(root).permissions() & others, QFile::Permissions());
        QCOMPARE(QFileInfo(folder).permissions() & (OwnerOnly | others), OwnerOnly);
        for (const QString &name : entriesUnder(folder))
            QCOMPARE(QFileInfo(QDir(folder).filePath(name)).permissions() & others, QFile::Permissions());
#endif
    }
    QVERIFY(!QFileInfo::exists(folder));
    QCOMPARE(entriesUnder(root), QStringList());
}

void TestMemoryBudget::leftoversOfDeadSessionsAreRemoved()
{
    QTemporaryDir root;
    QDir dir(root.path());
    // A crashed run: its folder and files, no lock held.
    QVERIFY(dir.mkpath(QStringLiteral("session-crashed")));
    QFile rows(dir.filePath(QStringLiteral("session-crashed/rows-1.bin")));
    QVERIFY(rows.open(QIODevice::WriteOnly));
    rows.write(QByteArray(1000, 'r'));
    rows.close();
    // A running instance's folder: its lock is held.
    QVERIFY(dir.mkpath(QStringLiteral("session-running")));
    QLockFile running(dir.filePath(QStringLiteral("session-running.lock")));
    QVERIFY(running.tryLock(0));
    // A crash between taking the lock and making the folder: a stale lock alone.
    {
        QFile lock(dir.filePath(QStringLiteral("session-early.lock")));
        QVERIFY(lock.open(QIODevice::WriteOnly));
        // QLockFile's own form: pid, program, host; no process has this pid.
        lock.write("999999999\ntst_memorybudget\n" + QSysInfo::machineHostName().toUtf8() + '\n');
    }
    // Not ours to touch.
    QVERIFY(dir.mkpath(QStringLiteral("other")));

    MemoryBudget budget(Page, root.path());

    QVERIFY(!dir.exists(QStringLiteral("session-crashed")));
    QVERIFY(!dir.exists(QStringLiteral("session-early.lock")));
    QVERIFY(dir.exists(QStringLiteral("session-running")));
    QVERIFY(dir.exists(QStringLiteral("other")));
}

void TestMemoryBudget::folderThatCannotBeMadeKeepsRowsInMemory()
{
    QTemporaryDir parent;
    QFile blocker(parent.filePath(QStringLiteral("cache")));
    QVERIFY(blocker.open(QIODevice::WriteOnly)); // a file where the folder would go
    blocker.close();
    auto budget = std::make_shared<MemoryBudget>(2 * Page, parent.filePath(QStringLiteral("cache/rows")));
    QSignalSpy failures(budget.get(), &MemoryBudget::storageFailed);
    RowModel rows;
    rows.setMemoryBudget(budget);
    RowModel reference;
    fill(rows, 8000);
    fill(reference, 8000);

    QCOMPARE(failures.size(), 1); // told once, not at every page
    QVERIFY(failures.first().first().toString().contains(QDir::toNativeSeparators(budget->folderRoot())));
    QCOMPARE(budget->filedBytes(), 0);
    QVERIFY(budget->residentBytes() > budget->limit());
    QCOMPARE(allLines(rows), allLines(reference));
}

// The disk comes back: the rows kept in memory meanwhile go to it a few pages per new page,
// not all at once, and no second message comes.
void TestMemoryBudget::diskBackAfterRefusingTakesTheBacklogInSteps()
{
    QTemporaryDir parent;
    const QString blockerPath = parent.filePath(QStringLiteral("cache"));
    QFile blocker(blockerPath);
    QVERIFY(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    auto budget = std::make_shared<MemoryBudget>(2 * Page, parent.filePath(QStringLiteral("cache/rows")));
    budget->setRetryInterval(std::chrono::milliseconds(0));
    QSignalSpy failures(budget.get(), &MemoryBudget::storageFailed);
    RowModel rows;
    rows.setMemoryBudget(budget);
    fill(rows, 8000);
    QCOMPARE(failures.size(), 1);
    const qsizetype backlog = budget->residentBytes();
    QVERIFY(backlog > 40 * Page);

    QVERIFY(QFile::remove(blockerPath));
    RowModel reference;
    fill(reference, 8000);
    qsizetype previous = backlog;
    qsizetype rowsAdded = 0;
    while (budget->residentBytes() > budget->limit() && rowsAdded < 100000) {
        fill(rows, 1, 8000 + rowsAdded);
        fill(reference, 1, 8000 + rowsAdded);
        ++rowsAdded;
        // Each page added moves at most eight: a bounded step, never the whole backlog.
        QVERIFY(previous - budget->residentBytes() <= 8 * Page);
        previous = budget->residentBytes();
    }
    QVERIFY(budget->residentBytes() <= budget->limit());
    QVERIFY(rowsAdded > 1);
    QCOMPARE(failures.size(), 1);
    QCOMPARE(allLines(rows), allLines(reference));
}

// A row file cut short behind our back: its rows read as zero bytes, told once, and pages
// still go to disk afterwards.
void TestMemoryBudget::pageThatCannotBeReadBackLeavesWritingOn()
{
    QTemporaryDir root;
    auto budget = std::make_shared<MemoryBudget>(4 * Page, root.path());
    QSignalSpy failures(budget.get(), &MemoryBudget::storageFailed);
    RowModel rows;
    rows.setMemoryBudget(budget);
    fill(rows, 6000);
    QVERIFY(budget->filedBytes() > 0);
    RowModel reference;
    fill(reference, 1);
    const QDir folder(budget->folderPath());
    for (const QString &name : entriesUnder(folder.path()))
        QVERIFY(QFile::resize(folder.filePath(name), 0));

    QVERIFY(rows.logLine(0) != reference.logLine(0)); // read as zero bytes
    rows.dataText(1);
    QTRY_COMPARE(failures.size(), 1); // told after the read
    QVERIFY(failures.first().first().toString().startsWith(QStringLiteral("Cannot read rows back from ")));
    const qsizetype filedBefore = budget->filedBytes();
    fill(rows, 6000, 6000);
    QVERIFY(budget->filedBytes() > filedBefore);
    QVERIFY(budget->residentBytes() <= budget->limit());
    QCOMPARE(failures.size(), 1);
}

void TestMemoryBudget::readFailureIsToldOnceAfterTheRead_data()
{
    QTest::addColumn<int>("column");
    QTest::addColumn<bool>("asLogLine");
    QTest::newRow("Data cell a view paints") << int(RowModel::Column::Data) << false;
    QTest::newRow("Timestamp cell a view paints") << int(RowModel::Column::Timestamp) << false;
    QTest::newRow("log line an archived page paints") << int(RowModel::Column::Data) << true;
}

// Rows are read while a view paints, where a slot must not show a message: a row file cut
// short is told after the read, from the event loop, and once however many reads fail.
void TestMemoryBudget::readFailureIsToldOnceAfterTheRead()
{
    QFETCH(int, column);
    QFETCH(bool, asLogLine);
    QTemporaryDir root;
    auto budget = std::make_shared<MemoryBudget>(4 * Page, root.path());
    QSignalSpy failures(budget.get(), &MemoryBudget::storageFailed);
    RowModel rows;
    rows.setMemoryBudget(budget);
    fill(rows, 6000);
    rows.publish();
    QVERIFY(budget->filedBytes() > 0);
    const QDir folder(budget->folderPath());
    for (const QString &name : entriesUnder(folder.path()))
        QVERIFY(QFile::resize(folder.filePath(name), 0));
    const auto read = [&](int row) {
        if (asLogLine)
            rows.logLine(row);
        else
            rows.data(rows.index(row, column));
    };

    for (int row : { 0, 1, 2, 4000 })
        read(row);
    QCOMPARE(failures.size(), 0); // nothing inside the reads
    QTRY_COMPARE(failures.size(), 1);
    const QString message = failures.first().first().toString();
    QVERIFY2(
        message.startsWith(QStringLiteral("Cannot read rows back from ") + QDir::toNativeSeparators(folder.path())),
        qPrintable(message));
    QVERIFY2(message.endsWith(QStringLiteral(". They are shown as zero bytes")), qPrintable(message));

    for (int row : { 3, 100, 2000 })
        read(row);
    QCoreApplication::processEvents();
    QCoreApplication::processEvents();
    QCOMPARE(failures.size(), 1);
}

// Without a cache folder the budget has no root: rows stay in memory, and the working folder
// is neither cleaned nor written to.
void TestMemoryBudget::noCacheFolderKeepsRowsInMemoryAndTouchesNoOtherFolder()
{
    QTemporaryDir working;
    const QString previous = QDir::currentPath();
    QVERIFY(QDir::setCurrent(working.path()));
    QVERIFY(QDir(working.path()).mkpath(QStringLiteral("session-someone")));
    auto budget = std::make_shared<MemoryBudget>(2 * Page, QString());
    QSignalSpy failures(budget.get(), &MemoryBudget::storageFailed);
    RowModel rows;
    rows.setMemoryBudget(budget);
    fill(rows, 3000);
    QDir::setCurrent(previous);

    QCOMPARE(entriesUnder(working.path()), QStringList { QStringLiteral("session-someone") });
    QCOMPARE(failures.size(), 1);
    QCOMPARE(budget->filedBytes(), 0);
    QCOMPARE(rows.storedRowCount(), 3000);
}

#ifdef Q_OS_UNIX
// A disk that fills up part way: the file size limit makes writes fail as a full disk does.
void TestMemoryBudget::diskRefusingMidwayKeepsEveryRow()
{
    QTemporaryDir root;
    auto budget = std::make_shared<MemoryBudget>(2 * Page, root.path());
    QSignalSpy failures(budget.get(), &MemoryBudget::storageFailed);
    RowModel rows;
    rows.setMemoryBudget(budget);
    RowModel reference;

    rlimit previous {};
    QCOMPARE(getrlimit(RLIMIT_FSIZE, &previous), 0);
    const auto previousHandler = std::signal(SIGXFSZ, SIG_IGN);
    rlimit small = previous;
    small.rlim_cur = rlim_t(3 * Page);
    QCOMPARE(setrlimit(RLIMIT_FSIZE, &small), 0);
    fill(rows, 12000);
    setrlimit(RLIMIT_FSIZE, &previous);
    std::signal(SIGXFSZ, previousHandler);
    fill(reference, 12000);

    QCOMPARE(failures.size(), 1);
    QVERIFY(failures.first().first().toString().startsWith(QStringLiteral("Cannot keep rows on disk in ")));
    QVERIFY(budget->filedBytes() > 0); // some pages went before the disk refused
    QVERIFY(budget->residentBytes() > budget->limit());
    QCOMPARE(allLines(rows), allLines(reference));
}

// A disk with no room left: the message tells that, not an unknown error.
void TestMemoryBudget::fullDiskSaysSo()
{
    SmallDisk disk(160);
    if (!disk.isValid())
        QSKIP("mounting a small disk needs root");
    auto budget = std::make_shared<MemoryBudget>(2 * Page, QDir(disk.path()).filePath(QStringLiteral("rows")));
    QSignalSpy failures(budget.get(), &MemoryBudget::storageFailed);
    RowModel rows;
    rows.setMemoryBudget(budget);
    RowModel reference;
    fill(rows, 12000);
    fill(reference, 12000);

    QCOMPARE(failures.size(), 1);
    const QString message = failures.first().first().toString();
    QVERIFY2(message.contains(qt_error_string(ENOSPC)), qPrintable(message));
    QVERIFY(budget->filedBytes() > 0);
    QCOMPARE(allLines(rows), allLines(reference));
}

// Entries a crashed run could not have left: a session name that is a link to another
// folder, and a link inside a stale session folder. Neither leads the clean-up anywhere.
void TestMemoryBudget::leftoversNeverLeadOutOfTheRoot()
{
    QTemporaryDir root;
    QTemporaryDir outside;
    const QDir dir(root.path());
    const QDir elsewhere(outside.path());
    QVERIFY(elsewhere.mkpath(QStringLiteral("sub")));
    for (const QString &name : { QStringLiteral("kept.txt"), QStringLiteral("sub/kept.txt") }) {
        QFile file(elsewhere.filePath(name));
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("not ours");
    }
    QVERIFY(QFile::link(outside.path(), dir.filePath(QStringLiteral("session-link"))));
    QVERIFY(dir.mkpath(QStringLiteral("session-stale")));
    QVERIFY(QFile::link(outside.path(), dir.filePath(QStringLiteral("session-stale/inner"))));
    QVERIFY(QFile::link(
        elsewhere.filePath(QStringLiteral("kept.txt")), dir.filePath(QStringLiteral("session-stale/file"))));

    MemoryBudget budget(Page, root.path());

    QCOMPARE(entriesUnder(outside.path()), (QStringList { QStringLiteral("kept.txt"), QStringLiteral("sub") }));
    QCOMPARE(entriesUnder(elsewhere.filePath(QStringLiteral("sub"))), QStringList { QStringLiteral("kept.txt") });
    QVERIFY(!dir.exists(QStringLiteral("session-stale"))); // a real folder of ours still goes
    QVERIFY(QFileInfo(dir.filePath(QStringLiteral("session-link"))).isSymLink());
}

void TestMemoryBudget::untrustedRowsFolderIsRefusedAndLeftAlone_data()
{
    QTest::addColumn<bool>("asLink");
    QTest::addColumn<QString>("reason");
    QTest::newRow("link to a shared folder") << true << QStringLiteral("it is a symbolic link");
    QTest::newRow("another user's folder") << false << QStringLiteral("it belongs to another user");
}

// A rows folder that is a link, or someone else's, is neither locked away nor written to:
// rows stay in memory and the one storage message says why.
void TestMemoryBudget::untrustedRowsFolderIsRefusedAndLeftAlone()
{
    QFETCH(bool, asLink);
    QFETCH(QString, reason);
    QTemporaryDir parent;
    const QString shared = parent.filePath(QStringLiteral("shared"));
    QVERIFY(QDir().mkdir(shared));
    QVERIFY(QFile::setPermissions(shared,
        QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner | QFile::ReadGroup | QFile::ExeGroup | QFile::ReadOther
            | QFile::ExeOther));
    QString root = shared;
    if (asLink) {
        root = parent.filePath(QStringLiteral("rows"));
        QVERIFY(QFile::link(shared, root));
    } else if (::chown(QFile::encodeName(shared).constData(), ForeignOwner::User, ForeignOwner::Group) != 0) {
        QSKIP("handing a folder to another user needs root");
    }
    struct stat before = {};
    QCOMPARE(::stat(QFile::encodeName(shared).constData(), &before), 0);

    auto budget = std::make_shared<MemoryBudget>(2 * Page, root);
    QSignalSpy failures(budget.get(), &MemoryBudget::storageFailed);
    RowModel rows;
    rows.setMemoryBudget(budget);
    fill(rows, 4000);

    struct stat after = {};
    QCOMPARE(::stat(QFile::encodeName(shared).constData(), &after), 0);
    QCOMPARE(after.st_mode, before.st_mode);
    QCOMPARE(after.st_uid, before.st_uid);
    QCOMPARE(entriesUnder(shared), QStringList());
    QCOMPARE(failures.size(), 1);
    QVERIFY2(failures.first().first().toString().contains(reason), qPrintable(failures.first().first().toString()));
    QCOMPARE(budget->filedBytes(), 0);
    QCOMPARE(rows.storedRowCount(), 4000);
}
#endif

QTEST_GUILESS_MAIN(TestMemoryBudget)
#include "tst_memorybudget.moc"
