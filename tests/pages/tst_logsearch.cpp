// Finding text in a log's lines, step by step: what matches (Timestamp and Data as shown,
// case rules, never across the TAB), where next and previous go, a search that keeps up
// with rows arriving while it runs, and rows too long for one step searched in pieces.
#include "logsearch.h"
#include "rowbits.h"
#include "rowmodel.h"

#include <QtTest>

#include <QElapsedTimer>

#include <algorithm>
#include <chrono>

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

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

// Where a row's Data begins in its line: after the Timestamp and the TAB.
qsizetype dataOffset(const RowModel &rows, qsizetype row)
{
    return rows.logLine(row).indexOf('\t') + 1;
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

    // A row longer than a step is searched in pieces of CharsPerStep tries from its line's
    // start; a match across the place it was split is found, in the piece it begins in.
    void longRowsAreSearchedInPieces_data()
    {
        QTest::addColumn<qsizetype>("needleSize");
        QTest::addColumn<qsizetype>("begin"); // where the needle begins in the line
        QTest::addColumn<bool>("matchCase");
        const qsizetype split = 2 * LogSearch::CharsPerStep;
        const qsizetype pasted = 32767; // as long as a line edit takes
        QTest::newRow("across a split, one byte before it") << pasted << split - 1 << true;
        QTest::newRow("across a split, one byte after it") << pasted << split - pasted + 1 << true;
        QTest::newRow("across a split, half and half") << pasted << split - pasted / 2 << true;
        QTest::newRow("across a split, either case") << pasted << split - pasted / 2 << false;
        QTest::newRow("ending at a split") << pasted << split - pasted << true;
        QTest::newRow("beginning at a split") << pasted << split << true;
        QTest::newRow("short needle across a split") << qsizetype(3) << split - 2 << false;
    }
    void longRowsAreSearchedInPieces()
    {
        QFETCH(qsizetype, needleSize);
        QFETCH(qsizetype, begin);
        QFETCH(bool, matchCase);
        // "aaa...ab" in rows of "aaa...a": the needle nearly matches at every place.
        const QByteArray needle = QByteArray(needleSize - 1, 'a') + 'b';
        const qsizetype rowSize = 3 * LogSearch::CharsPerStep;
        RowModel rows;
        addRow(rows, "short");
        addRow(rows, {});
        const qsizetype dataBegin = begin - dataOffset(rows, 1);
        QByteArray data = QByteArray(dataBegin, 'a') + needle + QByteArray(rowSize - dataBegin - needleSize, 'a');
        rows.appendLiterals(matchCase ? data : data.toUpper());
        addRow(rows, QByteArray(rowSize, 'a'));
        rows.publish();

        LogSearch search;
        search.start(&rows, QString::fromLatin1(needle), matchCase ? Qt::CaseSensitive : Qt::CaseInsensitive);
        search.setRowCount(rows.rowCount());
        QCOMPARE(search.step(1), qsizetype(1));
        qsizetype stepsInside = 0;
        while (search.step(1) == 0)
            ++stepsInside;
        QCOMPARE(stepsInside, begin / LogSearch::CharsPerStep);
        QCOMPARE(search.searchedRows(), qsizetype(2));
        QCOMPARE(matchingRows(search), (QList<qsizetype> { 1 }));
        stepsInside = 0;
        while (search.step(1) == 0)
            ++stepsInside;
        QCOMPARE(stepsInside, rowSize / LogSearch::CharsPerStep);
        QVERIFY(search.isComplete());
        QCOMPARE(matchingRows(search), (QList<qsizetype> { 1 }));
    }

    // The texts that make a plain search compare the whole needle at every place, with a needle
    // longer than a line edit takes to make the difference plain: the search ends at all.
    void hostileTextIsSearchedInLinearTime_data()
    {
        QTest::addColumn<QByteArray>("data");
        QTest::addColumn<QByteArray>("needle");
        QTest::addColumn<bool>("matchCase");
        const qsizetype rowSize = 4'000'000;
        const qsizetype needleSize = 1'000'000;
        const QByteArray as(rowSize, 'a');
        const QByteArray endsInB = QByteArray(needleSize - 1, 'a') + 'b';
        QTest::newRow("a...a, needle a...ab") << as << endsInB << true;
        QTest::newRow("a...a, needle A...AB, either case") << as << endsInB.toUpper() << false;
        QTest::newRow("a...a, needle ba...a") << as << 'b' + QByteArray(needleSize - 1, 'a') << true;
        QTest::newRow("a...ab, needle a...ab") << as.first(rowSize - 1) + 'b' << endsInB << true;
    }
    void hostileTextIsSearchedInLinearTime()
    {
        QFETCH(QByteArray, data);
        QFETCH(QByteArray, needle);
        QFETCH(bool, matchCase);
        RowModel rows;
        for (int row = 0; row < 2; ++row) {
            rows.appendRow(Stamp);
            rows.appendLiterals(data);
        }
        rows.publish();
        LogSearch search;
        search.start(&rows, QString::fromLatin1(needle), matchCase ? Qt::CaseSensitive : Qt::CaseInsensitive);
        search.setRowCount(rows.rowCount());
        // A watchdog, not a speed target: milliseconds of work, or a minute for each row.
        QElapsedTimer clock;
        clock.start();
        while (!search.isComplete() && std::chrono::nanoseconds(clock.nsecsElapsed()) < 10s)
            search.step(1);
        QVERIFY2(search.isComplete(), "the search did not end");
        QCOMPARE(search.matchCount(), data.endsWith('b') ? 2 : 0);
    }

    // The last row changing while it is searched in pieces: what was searched of it holds
    // if it only grew, and the row is searched anew if it changed otherwise.
    void rowChangingWhileSearchedInPieces_data()
    {
        QTest::addColumn<QByteArray>("end"); // how the row ends before it grows
        QTest::addColumn<QByteArray>("growth");
        QTest::addColumn<bool>("newLocale");
        QTest::addColumn<bool>("found");
        QTest::newRow("grows with the needle") << QByteArray("xx") << QByteArray("xx hit") << false << true;
        QTest::newRow("grows into the needle begun where the search got")
            << QByteArray("hi") << QByteArray("t") << false << true;
        QTest::newRow("grows without it") << QByteArray("hi") << QByteArray("x") << false << false;
        QTest::newRow("a new locale: the timestamp changes") << QByteArray("xx") << QByteArray() << true << true;
    }
    void rowChangingWhileSearchedInPieces()
    {
        QFETCH(QByteArray, end);
        QFETCH(QByteArray, growth);
        QFETCH(bool, newLocale);
        QFETCH(bool, found);
        RowModel rows;
        rows.setLocale(QLocale(QLocale::English, QLocale::UnitedStates));
        addRow(rows, {});
        // The first step ends one place short of the row's end: the search tried the needle at
        // the place its first letter is.
        const qsizetype lineSize = LogSearch::CharsPerStep + 1;
        rows.appendLiterals(QByteArray(lineSize - dataOffset(rows, 0) - end.size(), 'x') + end);
        rows.publish();
        // The time on a 24-hour clock is only in the new locale's timestamp.
        const QByteArray needle = newLocale ? "13:05:09" : "hit";
        QVERIFY(!rows.logLine(0).contains(needle));
        LogSearch search;
        search.start(&rows, QString::fromLatin1(needle), Qt::CaseSensitive);
        search.setRowCount(rows.rowCount());
        QCOMPARE(search.step(), qsizetype(0));

        if (newLocale) {
            rows.setLocale(QLocale(QLocale::German, QLocale::Germany));
            QVERIFY(rows.logLine(0).contains(needle));
        }
        rows.appendLiterals(growth);
        rows.publish();
        search.recheck(0);
        while (!search.isComplete())
            search.step();
        QCOMPARE(search.isMatch(0), found);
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
