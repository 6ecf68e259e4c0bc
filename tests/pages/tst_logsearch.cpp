// Finding text in a log's lines, step by step: what matches (Timestamp and Data as shown,
// case rules, never across the TAB), where next and previous go, and a search that keeps up
// with rows arriving while it runs.
#include "logsearch.h"
#include "rowbits.h"
#include "rowmodel.h"

#include <QtTest>

#include <algorithm>

using namespace Qt::StringLiterals;

namespace {

const QDateTime Stamp(QDate(2024, 3, 15), QTime(13, 5, 9, 250));

void addRow(RowModel &rows, QByteArrayView data)
{
    rows.appendRow(Stamp);
    for (const char c : data)
        rows.appendLiteral(c);
}

// A log of `count` rows "row N", with "hit" in the rows listed.
void fill(RowModel &rows, qsizetype count, const QList<qsizetype> &hits)
{
    for (qsizetype row = 0; row < count; ++row)
        addRow(rows, "row " + QByteArray::number(row) + (hits.contains(row) ? " hit" : ""));
    rows.publish();
}

QList<qsizetype> matchingRows(const LogSearch &search)
{
    QList<qsizetype> rows;
    for (qsizetype row = 0; row < search.rowCount(); ++row) {
        if (search.isMatch(row))
            rows.append(row);
    }
    return rows;
}

// Searches all rows of the model at once.
void searchAll(LogSearch &search, const RowModel &rows, const QString &needle,
    Qt::CaseSensitivity sensitivity = Qt::CaseInsensitive)
{
    search.start(&rows, needle, sensitivity);
    search.setRowCount(rows.rowCount());
    while (!search.isComplete())
        search.step();
}

} // namespace

class TestLogSearch : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void whatMatches_data()
    {
        QTest::addColumn<QByteArrayList>("data");
        QTest::addColumn<QString>("needle");
        QTest::addColumn<bool>("matchCase");
        QTest::addColumn<QList<qsizetype>>("expected");
        const QByteArrayList greetings { "Hello world", "hello", "HELLO", "help" };
        QTest::newRow("Data, either case") << greetings << u"hello"_s << false << QList<qsizetype> { 0, 1, 2 };
        QTest::newRow("Data, match case") << greetings << u"hello"_s << true << QList<qsizetype> { 1 };
        QTest::newRow("needle in capitals") << greetings << u"HEL"_s << false << QList<qsizetype> { 0, 1, 2, 3 };
        QTest::newRow("no match") << greetings << u"bye"_s << false << QList<qsizetype> {};
        QTest::newRow("empty needle matches nothing") << greetings << QString() << false << QList<qsizetype> {};
        // en_US timestamps: "3/15/24 1:05:09 PM".
        QTest::newRow("in the Timestamp") << greetings << u"1:05:09 pm"_s << false << QList<qsizetype> { 0, 1, 2, 3 };
        QTest::newRow("Timestamp, match case") << greetings << u"1:05:09 pm"_s << true << QList<qsizetype> {};
        QTest::newRow("a TAB never matches")
            << QByteArrayList { "x", "abc" } << u"PM\tabc"_s << false << QList<qsizetype> {};
        QTest::newRow("nor the gap an archived page shows for it")
            << QByteArrayList { "x", "abc" } << u"PM    abc"_s << false << QList<qsizetype> {};
        QTest::newRow("up to the TAB") << QByteArrayList { "x", "abc" } << u"PM"_s << false
                                       << QList<qsizetype> { 0, 1 };
        QTest::newRow("control bytes as shown")
            << QByteArrayList { "a\x1b[0m", "[1B]", "b\tc" } << u"[1b][0"_s << false << QList<qsizetype> { 0 };
        QTest::newRow("a TAB byte in Data as shown")
            << QByteArrayList { "a\x1b[0m", "b\tc" } << u"b[09]c"_s << false << QList<qsizetype> { 1 };
        QTest::newRow("never across two rows")
            << QByteArrayList { "end", "start" } << u"endstart"_s << false << QList<qsizetype> {};
        QTest::newRow("past what a cell shows") << QByteArrayList { "short", QByteArray(3000, 'a') + "tail", "tail" }
                                                << u"atail"_s << false << QList<qsizetype> { 1 };
    }
    void whatMatches()
    {
        QFETCH(QByteArrayList, data);
        QFETCH(QString, needle);
        QFETCH(bool, matchCase);
        QFETCH(QList<qsizetype>, expected);
        RowModel rows;
        rows.setLocale(QLocale(QLocale::English, QLocale::UnitedStates));
        for (const QByteArray &text : std::as_const(data))
            addRow(rows, text);
        rows.publish();
        LogSearch search;
        searchAll(search, rows, needle, matchCase ? Qt::CaseSensitive : Qt::CaseInsensitive);
        QCOMPARE(matchingRows(search), expected);
        QCOMPARE(search.matchCount(), expected.size());
    }

    // Letters beyond ASCII (a locale's words in a timestamp) match only as they are.
    void localeTextMatchesExactly()
    {
        // The first locale whose timestamps hold a letter beyond ASCII that has another case.
        RowModel rows;
        addRow(rows, "x");
        rows.publish();
        QString letter;
        const auto locales = QLocale::matchingLocales(QLocale::AnyLanguage, QLocale::AnyScript, QLocale::AnyCountry);
        for (const QLocale &locale : locales) {
            rows.setLocale(locale);
            const QString stamp = rows.timestampText(0);
            const auto found = std::find_if(
                stamp.begin(), stamp.end(), [](QChar c) { return c.unicode() > 0x7F && c.toUpper() != c.toLower(); });
            if (found != stamp.end()) {
                letter = *found;
                break;
            }
        }
        if (letter.isEmpty())
            QSKIP("no locale's timestamps hold a letter beyond ASCII");
        const QString other = letter == letter.toUpper() ? letter.toLower() : letter.toUpper();
        LogSearch search;
        searchAll(search, rows, letter);
        QCOMPARE(search.matchCount(), 1);
        searchAll(search, rows, other);
        QCOMPARE(search.matchCount(), 0);
    }

    // Blocks of lines are searched as one text: rows on either side of a block's edge.
    void rowsAtBlockEdges_data()
    {
        QTest::addColumn<qsizetype>("maxRows");
        QTest::newRow("a block a step") << LogSearch::RowsPerBlock;
        QTest::newRow("odd steps") << qsizetype(333);
        QTest::newRow("all at once") << qsizetype(100000);
        QTest::newRow("a row a step") << qsizetype(1);
    }
    void rowsAtBlockEdges()
    {
        QFETCH(qsizetype, maxRows);
        const qsizetype block = LogSearch::RowsPerBlock;
        const QList<qsizetype> hits { 0, 63, 64, block - 1, block, 2 * block + 1, 3 * block - 1 };
        RowModel rows;
        fill(rows, 3 * block, hits);
        LogSearch search;
        search.start(&rows, u"HIT"_s, Qt::CaseInsensitive);
        search.setRowCount(rows.rowCount());
        int steps = 0;
        while (!search.isComplete()) {
            const qsizetype left = search.rowCount() - search.searchedRows();
            QCOMPARE(search.step(maxRows), std::min(maxRows, left));
            QVERIFY(++steps <= 3 * block);
        }
        QCOMPARE(matchingRows(search), hits);
        for (qsizetype i = 0; i < hits.size(); ++i)
            QCOMPARE(search.matchNumber(hits[i]), i + 1);
        QCOMPARE(search.matchNumber(1), 0);
    }

    void nextAndPreviousWrapRound_data()
    {
        QTest::addColumn<QList<qsizetype>>("hits");
        QTest::addColumn<qsizetype>("from");
        QTest::addColumn<qsizetype>("next");
        QTest::addColumn<qsizetype>("previous");
        const QList<qsizetype> hits { 2, 5, 9 };
        QTest::newRow("no current row") << hits << qsizetype(-1) << qsizetype(2) << qsizetype(9);
        QTest::newRow("from a match") << hits << qsizetype(5) << qsizetype(9) << qsizetype(2);
        QTest::newRow("between matches") << hits << qsizetype(6) << qsizetype(9) << qsizetype(5);
        QTest::newRow("from the last match") << hits << qsizetype(9) << qsizetype(2) << qsizetype(5);
        QTest::newRow("from the first match") << hits << qsizetype(2) << qsizetype(5) << qsizetype(9);
        QTest::newRow("after the last row") << hits << qsizetype(12) << qsizetype(2) << qsizetype(9);
        QTest::newRow("the only match, from itself")
            << QList<qsizetype> { 4 } << qsizetype(4) << qsizetype(4) << qsizetype(4);
        QTest::newRow("no match at all") << QList<qsizetype> {} << qsizetype(3) << LogSearch::NoMatch
                                         << LogSearch::NoMatch;
    }
    void nextAndPreviousWrapRound()
    {
        QFETCH(QList<qsizetype>, hits);
        QFETCH(qsizetype, from);
        QFETCH(qsizetype, next);
        QFETCH(qsizetype, previous);
        RowModel rows;
        fill(rows, 12, hits);
        LogSearch search;
        searchAll(search, rows, u"hit"_s);
        QCOMPARE(search.next(from), next);
        QCOMPARE(search.previous(from), previous);
    }

    // Before the search is through: the nearest match found so far, or word that it is not known yet.
    void nextAndPreviousWhileSearching()
    {
        const qsizetype block = LogSearch::RowsPerBlock;
        RowModel rows;
        fill(rows, 4 * block, { 10, 2 * block + 5 });
        LogSearch search;
        search.start(&rows, u"hit"_s, Qt::CaseInsensitive);
        search.setRowCount(rows.rowCount());
        search.step(block);
        QCOMPARE(search.next(-1), qsizetype(10));
        QCOMPARE(search.previous(50), qsizetype(10));
        // Beyond the one match found so far: not known until the search gets there.
        QCOMPARE(search.next(10), LogSearch::NotKnownYet);
        QCOMPARE(search.previous(10), LogSearch::NotKnownYet);
        QCOMPARE(search.previous(3 * block), LogSearch::NotKnownYet);
        search.step(2 * block);
        QCOMPARE(search.next(10), 2 * block + 5);
        QCOMPARE(search.previous(3 * block), 2 * block + 5);
        QCOMPARE(search.next(2 * block + 5), LogSearch::NotKnownYet);
        search.step(block);
        QVERIFY(search.isComplete());
        QCOMPARE(search.next(2 * block + 5), qsizetype(10));
        QCOMPARE(search.previous(10), 2 * block + 5);
    }

    void progressInSteps()
    {
        const qsizetype block = LogSearch::RowsPerBlock;
        RowModel rows;
        fill(rows, 10 * block, { 0 });
        LogSearch search;
        search.start(&rows, u"row"_s, Qt::CaseInsensitive);
        search.setRowCount(rows.rowCount());
        QList<int> progress { search.percentDone() };
        while (!search.isComplete()) {
            search.step(block);
            progress.append(search.percentDone());
        }
        QCOMPARE(progress, (QList<int> { 0, 10, 20, 30, 40, 50, 60, 70, 80, 90, 100 }));
        QCOMPARE(search.matchCount(), 10 * block);
    }

    // The current log: rows come while the search runs, the last row grows, and a cleared log
    // starts the search over.
    void rowsArrivingWhileSearching()
    {
        RowModel rows;
        fill(rows, 3, { 1 });
        LogSearch search;
        searchAll(search, rows, u"hit"_s);
        QCOMPARE(search.matchCount(), 1);

        // Stored but not yet shown: not searched.
        addRow(rows, "hit 3");
        addRow(rows, "h");
        search.setRowCount(rows.rowCount());
        QVERIFY(search.isComplete());
        rows.publish();
        search.setRowCount(rows.rowCount());
        QVERIFY(!search.isComplete());
        search.step();
        QCOMPARE(matchingRows(search), (QList<qsizetype> { 1, 3 }));

        // The open last row grows into a match.
        rows.appendLiterals("it");
        rows.publish();
        search.recheck(4);
        QCOMPARE(matchingRows(search), (QList<qsizetype> { 1, 3, 4 }));
        QCOMPARE(search.matchNumber(4), qsizetype(3));

        rows.clear();
        search.restart();
        search.setRowCount(rows.rowCount());
        QCOMPARE(search.matchCount(), 0);
        QCOMPARE(search.next(-1), LogSearch::NoMatch);
        addRow(rows, "hit again");
        rows.publish();
        search.setRowCount(rows.rowCount());
        search.step();
        QCOMPARE(matchingRows(search), (QList<qsizetype> { 0 }));
    }

    void rowBitsAcrossWords()
    {
        RowBits bits;
        const QList<qsizetype> set { 0, 63, 64, 127, 128, 200 };
        for (const qsizetype row : set)
            bits.set(row, true);
        bits.set(5, false); // clearing a clear bit changes nothing
        QCOMPARE(bits.count(), set.size());
        QCOMPARE(bits.rank(64), qsizetype(2));
        QCOMPARE(bits.rank(201), set.size());
        QCOMPARE(bits.firstIn(1, 300), qsizetype(63));
        QCOMPARE(bits.firstIn(65, 128), qsizetype(127));
        QCOMPARE(bits.firstIn(129, 200), qsizetype(-1));
        QCOMPARE(bits.lastIn(0, 128), qsizetype(127));
        QCOMPARE(bits.lastIn(1, 63), qsizetype(-1));
        QCOMPARE(bits.lastIn(0, 10000), qsizetype(200));
        bits.set(64, false);
        QCOMPARE(bits.count(), set.size() - 1);
        QCOMPARE(bits.firstIn(64, 127), qsizetype(-1));
    }
};

QTEST_GUILESS_MAIN(TestLogSearch)
#include "tst_logsearch.moc"
