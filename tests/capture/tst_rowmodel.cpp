/*
 * Drives a RowModel the way a capture would and compares its cells, log lines, counts and signals
 * with texts worked out by hand. Rows are opened with appendRow and filled by append calls, which
 * act on the last row; publish then announces the stored rows to views in one step. Table-driven
 * tests pair a _data slot, which fills the columns, with the slot of the same name, which Qt Test
 * runs once per table row. Each test builds its own Model, so no state passes between them.
 */
#include "rowmodel.h"

#include <QSignalSpy>
#include <QTest>

using namespace Qt::StringLiterals;

namespace {

// In US English this reads "3/15/24 10:20:30 AM", 20 characters with the tab that follows it in a
// log line. The expected strings below repeat it and must change with it.
const QDateTime Stamp(QDate(2024, 3, 15), QTime(10, 20, 30));

// Builds the code expected for a byte shown as hex: 13 becomes "0d", padded to two digits, then
// "[0D]". Brackets have no case, so toUpper leaves them alone.
QString hexText(int b)
{
    return u"[%1]"_s.arg(b, 2, 16, QLatin1Char('0')).toUpper();
}

// Wraps a model with a fixed locale, since the date and time texts follow the locale and would
// otherwise depend on the machine running the test.
struct Model
{
    RowModel model;
    Model() { model.setLocale(QLocale(QLocale::English, QLocale::UnitedStates)); }
    void row(const QByteArray &literals)
    {
        model.appendRow(Stamp);
        model.appendLiterals(literals);
    }
};

} // namespace

class TestRowModel : public QObject
{
    Q_OBJECT

private slots:
    void headersAndFlags();
    void publishBatchesInserts();
    void publishReportsGrownLastRow_data();
    void publishReportsGrownLastRow();
    void clearResetsAtOnce();
    void takeRowsMovesEverythingAndLeavesAFreshLog();
    void everyByteRoundTrips_data();
    void everyByteRoundTrips();
    void escapePairAcrossChunkBoundary_data();
    void escapePairAcrossChunkBoundary();
    void logLines_data();
    void logLines();
    void millisecondsInEveryText();
    void longRowCellIsCapped();
    void memoryStaysCompact();
};

void TestRowModel::headersAndFlags()
{
    Model m;
    QCOMPARE(m.model.columnCount(), 2);
    QCOMPARE(m.model.headerData(0, Qt::Horizontal).toString(), u"Timestamp"_s);
    QCOMPARE(m.model.headerData(1, Qt::Horizontal).toString(), u"Data"_s);
    m.row("AB");
    m.model.publish();
    const Qt::ItemFlags flags = m.model.flags(m.model.index(0, 1));
    QVERIFY(!(flags & Qt::ItemIsEditable));
    QVERIFY(flags & Qt::ItemIsSelectable);
    QCOMPARE(m.model.data(m.model.index(0, 0)).toString(), u"3/15/24 10:20:30 AM"_s);
    QCOMPARE(m.model.data(m.model.index(0, 1), Qt::AccessibleTextRole).toString(), u"AB"_s);
}

void TestRowModel::publishBatchesInserts()
{
    Model m;
    QSignalSpy inserted(&m.model, &QAbstractItemModel::rowsInserted);
    QSignalSpy published(&m.model, &RowModel::rowsPublished);
    for (int row = 0; row < 1000; ++row) {
        m.row("x");
        for (int i = 0; i < 10; ++i)
            m.model.appendHex(quint8(i));
    }
    // The two counts part here: 1000 rows are stored, yet views are shown none and a read of row 0
    // gives an invalid QVariant.
    QCOMPARE(inserted.count(), 0);
    QCOMPARE(m.model.rowCount(), 0);
    QVERIFY(!m.model.data(m.model.index(0, 1)).isValid());
    QCOMPARE(m.model.storedRowCount(), 1000);

    m.model.publish();
    QCOMPARE(inserted.count(), 1);
    QCOMPARE(inserted[0][1].toInt(), 0);
    QCOMPARE(inserted[0][2].toInt(), 999);
    QCOMPARE(published.count(), 1);
    QCOMPARE(published[0][0].toInt(), 1000);
    QCOMPARE(m.model.rowCount(), 1000);

    m.model.publish(); // nothing new
    QCOMPARE(inserted.count(), 1);
    QCOMPARE(published.count(), 1);

    // A second batch begins where the first ended: rows 1000 and 1001 are announced, and
    // rowsPublished gives the size of the batch, 2, not the total of 1002.
    m.row("y");
    m.row("z");
    m.model.publish();
    QCOMPARE(inserted.count(), 2);
    QCOMPARE(inserted[1][1].toInt(), 1000);
    QCOMPARE(inserted[1][2].toInt(), 1001);
    QCOMPARE(published[1][0].toInt(), 2);
}

void TestRowModel::publishReportsGrownLastRow_data()
{
    QTest::addColumn<bool>("grow");
    QTest::addColumn<int>("newRows");
    QTest::addColumn<int>("changes");
    QTest::newRow("nothing appended") << false << 0 << 0;
    QTest::newRow("last row grew") << true << 0 << 1;
    QTest::newRow("last row grew, then new rows") << true << 2 << 1;
    QTest::newRow("only new rows") << false << 2 << 0;
}

void TestRowModel::publishReportsGrownLastRow()
{
    QFETCH(bool, grow);
    QFETCH(int, newRows);
    QFETCH(int, changes);
    Model m;
    m.row("first");
    m.row("AB");
    m.model.publish();
    QSignalSpy changed(&m.model, &QAbstractItemModel::dataChanged);
    QSignalSpy inserted(&m.model, &QAbstractItemModel::rowsInserted);
    // Growth has to come before the new rows, since append calls go to the last row and the next
    // row() would close this one. In the third case the grown row is therefore no longer the last
    // when publish runs.
    if (grow)
        m.model.appendLiteral('C');
    for (int i = 0; i < newRows; ++i)
        m.row("n");
    m.model.publish();
    QCOMPARE(changed.count(), changes);
    if (changes) {
        const auto cell = changed[0][0].value<QModelIndex>();
        QCOMPARE(cell.row(), 1);
        QCOMPARE(cell.column(), int(RowModel::Column::Data));
        QCOMPARE(changed[0][1].value<QModelIndex>(), cell);
        QCOMPARE(m.model.data(cell).toString(), u"ABC"_s);
    }
    QCOMPARE(inserted.count(), newRows ? 1 : 0);
    QCOMPARE(m.model.rowCount(), 2 + newRows);
}

void TestRowModel::clearResetsAtOnce()
{
    Model m;
    m.row("A");
    m.model.publish();
    m.row("B"); // stored, not yet published
    QSignalSpy reset(&m.model, &QAbstractItemModel::modelReset);
    m.model.clear();
    QCOMPARE(reset.count(), 1);
    QCOMPARE(m.model.rowCount(), 0);
    QCOMPARE(m.model.storedRowCount(), 0);
    m.model.appendLiteral('X'); // no row: nothing
    m.row("C");
    QSignalSpy inserted(&m.model, &QAbstractItemModel::rowsInserted);
    m.model.publish();
    QCOMPARE(inserted.count(), 1);
    QCOMPARE(m.model.rowCount(), 1);
    QCOMPARE(m.model.dataText(0), u"C"_s);
    // Exactly one character shows that neither the dropped rows nor the X sent while no row was
    // open left anything in the count.
    QCOMPARE(m.model.totalDataCharCount(), 1);
}

// Archiving takes the rows out whole: published or not, the growing last row, the locale,
// and the longest row, while the log left behind starts afresh.
void TestRowModel::takeRowsMovesEverythingAndLeavesAFreshLog()
{
    Model m;
    m.row("short");
    m.row(QByteArray(70'000, 'L')); // spans chunks
    m.model.publish();
    m.row("grow");
    m.model.appendHex(0x1B); // the open last row, not yet published
    // Taken before the move and including the unpublished row 2, because appendLines works on
    // stored rows. The archive must give the same bytes later.
    const QByteArray lines = [&] {
        QByteArray out;
        m.model.appendLines(out, 0, 2, "\n");
        return out;
    }();
    QSignalSpy reset(&m.model, &QAbstractItemModel::modelReset);

    const std::unique_ptr<RowModel> taken = m.model.takeRows();
    QCOMPARE(reset.count(), 1);
    QCOMPARE(m.model.storedRowCount(), 0);
    QCOMPARE(m.model.rowCount(), 0);
    QCOMPARE(m.model.totalDataCharCount(), 0);
    // -1 is the answer when there are no rows, so it must not be used as a row number unchecked.
    QCOMPARE(m.model.longestRow(), -1);
    QCOMPARE(taken->storedRowCount(), 3);
    QCOMPARE(taken->rowCount(), 3);
    QCOMPARE(taken->longestRow(), 1);
    QCOMPARE(taken->locale(), m.model.locale());
    QByteArray takenLines;
    taken->appendLines(takenLines, 0, 2, "\n");
    QCOMPARE(takenLines, lines);
    QCOMPARE(taken->dataText(2), u"grow[1B]"_s);

    // The log left behind works as new and shares nothing with what was taken.
    m.row("next");
    // Appending to the new row 0 tests that the open-row state did not stay tied to the archive,
    // whose own last row must still read "grow[1B]" below.
    m.model.appendLiterals("!");
    QCOMPARE(m.model.dataText(0), u"next!"_s);
    QCOMPARE(m.model.longestRow(), 0);
    QCOMPARE(taken->dataText(2), u"grow[1B]"_s);
}

void TestRowModel::everyByteRoundTrips_data()
{
    QTest::addColumn<bool>("binary");
    QTest::addColumn<bool>("bulk");
    QTest::newRow("text (appendLiteral)") << false << false;
    QTest::newRow("binary (appendHex)") << true << false;
    QTest::newRow("binary (appendHexBytes)") << true << true;
}

// Every byte value, in a row of its own and all in one row, comes back as its text.
void TestRowModel::everyByteRoundTrips()
{
    QFETCH(bool, binary);
    QFETCH(bool, bulk);
    Model m;
    const auto append = [&](const QByteArray &bytes) {
        if (bulk)
            m.model.appendHexBytes(bytes);
        else
            for (const char c : bytes)
                binary ? m.model.appendHex(quint8(c)) : m.model.appendLiteral(c);
    };
    QString all;
    for (int b = 0; b < 256; ++b) {
        // Text rows show 0x20 to 0x7F as the character itself, DEL included, and the rest as a
        // code: 0x1F gives "[1F]", 0x7F stays one character. Binary rows show a code for each
        // byte.
        const QString expected = (!binary && b >= 0x20 && b <= 0x7F) ? QString(QChar(b)) : hexText(b);
        m.model.appendRow(Stamp);
        append(QByteArray(1, char(b)));
        QCOMPARE(m.model.dataText(b), expected);
        QCOMPARE(m.model.dataCharCount(b), expected.size());
        all += expected;
    }
    // Row 256 holds all the values together. As text that is 96 plain characters and 160 codes of
    // four, 736 in all; as hex it is 256 codes, 1024 characters.
    m.model.appendRow(Stamp);
    QByteArray every;
    for (int b = 0; b < 256; ++b)
        every += char(b);
    append(every);
    m.model.appendRow(Stamp); // so that row 256 is measured by scanning, not by the running count
    QCOMPARE(m.model.dataText(256), all);
    QCOMPARE(m.model.dataCharCount(256), all.size());
    QCOMPARE(m.model.logLine(256), "3/15/24 10:20:30 AM\t" + all.toLatin1());
}

// Rows are kept in fixed-size chunks; a two-byte code may be split between two of them.
void TestRowModel::escapePairAcrossChunkBoundary_data()
{
    QTest::addColumn<bool>("bulk");
    QTest::newRow("appendHex") << false;
    QTest::newRow("appendHexBytes") << true;
}

void TestRowModel::escapePairAcrossChunkBoundary()
{
    QFETCH(bool, bulk);
    Model m;
    m.row("A"); // odd offset, so the pairs below straddle every chunk boundary
    // The row's text comes to 1 + 4 * 70,000 = 280,001 characters. The byte 0x41 is a printable A,
    // but sent as hex it must come back as "[41]".
    constexpr int Pairs = 70'000;
    if (bulk)
        m.model.appendHexBytes(QByteArray(Pairs, 0x41));
    else
        for (int i = 0; i < Pairs; ++i)
            m.model.appendHex(0x41);
    m.row("end");
    const QString expected = u"A"_s + u"[41]"_s.repeated(Pairs);
    QCOMPARE(m.model.dataCharCount(0), expected.size());
    QCOMPARE(m.model.dataText(0), expected);
    QCOMPARE(m.model.dataText(1), u"end"_s);
}

void TestRowModel::logLines_data()
{
    // first and last are both included, so 1 and 1 means one row, and an empty range is written
    // with last one below first, as in 0 and -1.
    QTest::addColumn<qsizetype>("first");
    QTest::addColumn<qsizetype>("last");
    QTest::addColumn<QByteArray>("lineEnd");
    QTest::addColumn<QByteArray>("text");
    const QByteArray stamp = "3/15/24 10:20:30 AM\t";
    QTest::newRow("all, CR LF") << qsizetype(0) << qsizetype(2) << QByteArray("\r\n")
                                << stamp + "AB\r\n" + stamp + "\r\n" + stamp + "[0D][0A]\r\n";
    QTest::newRow("middle row, LF") << qsizetype(1) << qsizetype(1) << QByteArray("\n") << stamp + "\n";
    QTest::newRow("last two, no line end")
        << qsizetype(1) << qsizetype(2) << QByteArray() << stamp + stamp + "[0D][0A]";
    QTest::newRow("empty range") << qsizetype(0) << qsizetype(-1) << QByteArray("\r\n") << QByteArray();
}

void TestRowModel::logLines()
{
    QFETCH(qsizetype, first);
    QFETCH(qsizetype, last);
    QFETCH(QByteArray, lineEnd);
    QFETCH(QByteArray, text);
    Model m;
    m.row("AB");
    m.row("");
    m.model.appendRow(Stamp);
    m.model.appendHex(0x0D);
    m.model.appendHex(0x0A);

    QByteArray out = "before|";
    m.model.appendLines(out, first, last, lineEnd);
    QCOMPARE(out, "before|" + text);
    // logLine leaves out the line end but keeps the tab, even when the row has no Data.
    QCOMPARE(m.model.logLine(1), QByteArray("3/15/24 10:20:30 AM\t"));
}

// The cells, the log lines and an archive all follow the switch; views are told of the
// Timestamp cells once per switch.
void TestRowModel::millisecondsInEveryText()
{
    Model m;
    m.model.appendRow(QDateTime(QDate(2024, 3, 15), QTime(10, 20, 30, 5)));
    m.model.appendLiterals("AB");
    m.model.appendRow(QDateTime(QDate(2024, 3, 15), QTime(10, 20, 30, 999)));
    m.model.publish();
    m.model.appendRow(QDateTime(QDate(2024, 3, 16), QTime(0, 0))); // stored, not yet published
    QSignalSpy changed(&m.model, &QAbstractItemModel::dataChanged);
    const QString secondsSample = m.model.sampleTimestampText();

    m.model.setShowsMilliseconds(true);
    QVERIFY(m.model.showsMilliseconds());
    QCOMPARE(changed.count(), 1);
    QCOMPARE(changed[0][0].toModelIndex(), m.model.index(0, 0));
    QCOMPARE(changed[0][1].toModelIndex(), m.model.index(1, 0));
    m.model.setShowsMilliseconds(true);
    QCOMPARE(changed.count(), 1); // no change, no repaint

    // With milliseconds on, the time is in 24-hour form without AM or PM, which is why midnight in
    // row 2 reads 00:00:00.000.
    QCOMPARE(m.model.data(m.model.index(0, 0)).toString(), u"3/15/24 10:20:30.005"_s);
    QCOMPARE(m.model.data(m.model.index(1, 0)).toString(), u"3/15/24 10:20:30.999"_s);
    QCOMPARE(m.model.timestampText(2), u"3/16/24 00:00:00.000"_s);
    const QByteArray lines = "3/15/24 10:20:30.005\tAB\r\n3/15/24 10:20:30.999\t\r\n3/16/24 00:00:00.000\t\r\n";
    QByteArray out;
    m.model.appendLines(out, 0, 2, "\r\n");
    QCOMPARE(out, lines);
    QCOMPARE(m.model.logLine(1), QByteArray("3/15/24 10:20:30.999\t"));
    QCOMPARE(m.model.sampleTimestampText(), u"12/28/00 23:58:58.888"_s);
    QVERIFY(secondsSample != m.model.sampleTimestampText());

    // Another locale keeps the milliseconds.
    m.model.setLocale(QLocale(QLocale::German, QLocale::Germany));
    QCOMPARE(m.model.logLine(0), QByteArray("15.03.24 10:20:30.005\tAB"));
    // The locale goes back before takeRows, because the archive keeps the model's locale and its
    // lines are compared with the US English ones above.
    m.model.setLocale(QLocale(QLocale::English, QLocale::UnitedStates));

    // An archive keeps them, and the log left behind too.
    const std::unique_ptr<RowModel> taken = m.model.takeRows();
    QVERIFY(taken->showsMilliseconds());
    QByteArray takenLines;
    taken->appendLines(takenLines, 0, 2, "\r\n");
    QCOMPARE(takenLines, lines);
    m.model.appendRow(QDateTime(QDate(2024, 3, 15), QTime(10, 20, 31, 7)));
    QCOMPARE(m.model.logLine(0), QByteArray("3/15/24 10:20:31.007\t"));

    changed.clear();
    // takeRows left no published row, so this one is published first; otherwise the switch below
    // would have no Timestamp cell to report.
    m.model.publish();
    m.model.setShowsMilliseconds(false);
    QCOMPARE(changed.count(), 1);
    QCOMPARE(m.model.logLine(0), QByteArray("3/15/24 10:20:31 AM\t"));
    QCOMPARE(m.model.sampleTimestampText(), secondsSample);
}

void TestRowModel::longRowCellIsCapped()
{
    Model m;
    m.row("A");
    for (int i = 0; i < 100'000; ++i)
        m.model.appendHex(quint8(i));
    m.model.publish();
    const QString cell = m.model.data(m.model.index(0, 1)).toString();
    QVERIFY(cell.size() <= RowModel::DisplayLimit);
    // Lengths that end on a whole code are 1 + 4k, and the largest that fits is at most 3 below
    // the limit. The closing bracket and startsWith confirm that the cell is a beginning of the
    // full text that splits no code.
    QVERIFY(cell.size() > RowModel::DisplayLimit - 4);
    QVERIFY(cell.endsWith(u']'));
    QVERIFY(m.model.dataText(0).startsWith(cell));
    QCOMPARE(m.model.dataText(0).size(), 1 + 4 * 100'000);
    // sizeof counts the closing null, hence the - 1: 20 for the stamp and tab, 1 for the A and
    // 400,000 for the codes. The cap applies to the cell, not to the log line.
    QCOMPARE(m.model.logLine(0).size(),
        qsizetype(sizeof("3/15/24 10:20:30 AM\t") - 1) + 1 + static_cast<long long>(4) * 100'000);
}

void TestRowModel::memoryStaysCompact()
{
    Model m;
    constexpr int Rows = 100'000;
    for (int row = 0; row < Rows; ++row) {
        m.row("Temperature=21.5C");
        m.model.appendHex(0x0D);
    }
    const qsizetype chars = m.model.totalDataCharCount();
    QCOMPARE(chars, qsizetype(Rows) * 21);
    // A row shows 17 characters and the four of "[0D]", 21 in all. The limit is 1.5 bytes per
    // shown character plus 24 per row: 3,150,000 + 2,400,000 = 5,550,000 bytes, or 55.5 for each
    // row.
    QVERIFY2(m.model.memoryUsage() <= 1.5 * double(chars) + 24.0 * Rows,
        qPrintable(u"%1 bytes"_s.arg(m.model.memoryUsage())));
}

QTEST_GUILESS_MAIN(TestRowModel)
#include "tst_rowmodel.moc"
