/*
 * Checks how received bytes become log rows: where a row ends, how a byte is shown, which time
 * stamps the row and when an idle tick closes it. Tests put bytes into a Fixture, whose reader
 * callback feeds them to the assembler in short pieces, then compare the rows, stamps and open
 * state that result. Two kinds of time meet here: the fake clock moves only by hand and decides
 * stamps and the 50 ms pause, while the QTimer runs in real time and ticks only under an event
 * loop. A Binary tick that should close a row therefore needs the clock advanced first.
 */
#include "fakeclock.h"
#include "rowassembler.h"
#include "rowmodel.h"

#include <QTest>
#include <QTimer>

#include <vector>

using namespace std::chrono_literals;
using namespace Qt::StringLiterals;

namespace {

// Bytes under one mode, without read times. Delivered on its own, it has its rows stamped from the
// clock as it stands at the call.
struct Delivery
{
    CaptureMode mode = CaptureMode::Text;
    QByteArray bytes;
};
using Deliveries = QList<Delivery>;

// One read of a batch: its bytes, and when it was read, in ms after the fixture's start.
struct Read
{
    QByteArray bytes;
    int atMs = 0;
};
// Reads handed in together, under one mode.
struct Batch
{
    CaptureMode mode = CaptureMode::Text;
    QList<Read> reads;
};
using Batches = QList<Batch>;

Delivery text(const QByteArray &bytes)
{
    return { CaptureMode::Text, bytes };
}
Delivery binary(const QByteArray &bytes)
{
    return { CaptureMode::Binary, bytes };
}

// The log, the idle timer and a port whose unread bytes stay until they are read.
struct Fixture
{
    // The assembler is built on the model, the clock and the timer, so these three are declared
    // before it: they are then constructed first and destroyed last.
    FakeClock clock;
    RowModel model;
    QTimer idleTimer;
    RowAssembler assembler { model, clock, idleTimer };
    QByteArray unread;
    // Counts the calls of the reader, so that a test can prove the assembler asked for nothing at
    // all.
    int reads = 0;
    qsizetype maxPiece = 3; // the reader hands out short pieces
    // Taken together with `start` before the clock moves, so `stampAt(n)` and `at(n)` name the
    // same moment, one as a date and time, the other as an instant.
    const QDateTime startTime = clock.now();
    const ArrivalTime start = clock.instant();

    Fixture()
    {
        // The expected stamp texts are written in US form, so the locale is fixed here and the
        // machine's own has no effect.
        model.setLocale(QLocale(QLocale::English, QLocale::UnitedStates));
        // An interval other than the 50 ms pause: a test can tell from the interval whether the
        // assembler has set the timer since.
        idleTimer.setInterval(100ms);
        idleTimer.start();
    }

    // Offers everything still unread, not just the new bytes, so bytes an earlier call left behind
    // are offered again. After "AB" and "C\n" were left, a delivery of "D" offers 5 bytes.
    void deliver(const Delivery &delivery, ArrivalMarks marks = {})
    {
        unread += delivery.bytes;
        assembler.appendReceived(
            delivery.mode, unread.size(),
            [this](qsizetype n) {
                ++reads;
                // May give less than was asked for, so the assembler has to keep calling until it
                // has the whole amount: 5 bytes come as 3 and then 2.
                const qsizetype size = std::min({ n, maxPiece, unread.size() });
                m_piece = unread.left(size);
                unread.remove(0, size);
                return QByteArrayView(m_piece);
            },
            marks);
    }
    // Joins the reads into one block and marks where each begins. Reads "AB" at 0, "CD" at 40 and
    // "E\nF" at 90 give "ABCDE\nF" with marks at offsets 0, 2 and 4. The offsets count from the
    // batch's first byte, so `unread` must be empty beforehand.
    void deliver(const Batch &batch)
    {
        QByteArray bytes;
        std::vector<ArrivalMark> marks;
        for (const Read &read : batch.reads) {
            // Set before the bytes are added, while the size is still the offset of this read's
            // first byte.
            marks.push_back({ bytes.size(), at(read.atMs) });
            bytes += read.bytes;
        }
        deliver({ batch.mode, bytes }, marks);
    }
    // `ms` after the clock's start, as an instant.
    ArrivalTime at(int ms) const { return start + std::chrono::milliseconds(ms); }
    QDateTime stampAt(int ms) const { return startTime.addMSecs(ms); }

    // The texts of the stored rows, an open one included, as the model shows them under its
    // present options.
    QStringList rows() const
    {
        QStringList texts;
        for (qsizetype row = 0; row < model.storedRowCount(); ++row)
            texts << model.dataText(row);
        return texts;
    }

private:
    // Owns the bytes behind the view the reader returns. A local array would be gone by the time
    // the assembler looks at them; this one holds until the next read.
    QByteArray m_piece;
};

} // namespace

// Lets the test tables carry these lists as columns. The macro specializes a Qt template, so it
// must stand outside the unnamed namespace.
Q_DECLARE_METATYPE(Deliveries)
Q_DECLARE_METATYPE(Batches)

class TestRowAssembler : public QObject
{
    Q_OBJECT

private slots:
    void byteRules_data();
    void byteRules();
    void textRulesByteByByte_data();
    void textRulesByteByByte();
    void readTimesStampAndPause_data();
    void readTimesStampAndPause();
    void idleTickWaitsForThePause_data();
    void idleTickWaitsForThePause();
    void binaryBatchRestartsTimer();
    void batchesCloserThan50msContinueRow();
    void firstTickClosesEarlyRow();
    void binaryTickClosesRowAfterThePause();
    void logStartTimeFollowsFirstRowOfEachLog();
    void rowStampIsTimeOfFirstByte();
    void midnightStampShowsDateAlone_data();
    void midnightStampShowsDateAlone();
    void otherModeReadsNothingUntilModeChosen();
    void markerRowsStandApart();
    void rowKindIsTheModeThatOpenedTheRow();
};

namespace {

// Fills one table for two tests. The Text cases come first, so that `textOnly` can stop before the
// first Binary one; a case with a `binary` delivery belongs below that return.
void addByteRuleRows(bool textOnly)
{
    QTest::addColumn<Deliveries>("deliveries");
    QTest::addColumn<QStringList>("rows");
    QTest::addColumn<bool>("open");

    QTest::newRow("text: CR LF ends rows")
        << Deliveries { text("AB\r\nCD\r\n") } << QStringList { u"AB"_s, u"CD"_s } << false;
    QTest::newRow("text: two LFs add two empty rows")
        << Deliveries { text("\n\n") } << QStringList { u""_s, u""_s } << false;
    QTest::newRow("text: lone CR adds nothing") << Deliveries { text("\r") } << QStringList {} << false;
    QTest::newRow("text: CR inside a row is dropped") << Deliveries { text("A\rB") } << QStringList { u"AB"_s } << true;
    // The length is given because the last byte is a NUL, which a plain string literal would lose.
    // In Text mode 0x04 is ordinary data and leaves the row open, and 0x7F is shown as itself.
    QTest::newRow("text: hex forms") << Deliveries { text(QByteArray("\t\x1b\x04\x7f\x80\xff\x00", 7)) }
                                     << QStringList { u"[09][1B][04]\x7f[80][FF][00]"_s } << true;
    QTest::newRow("text: 0x20 and 0x7E as themselves") << Deliveries { text(" ~") } << QStringList { u" ~"_s } << true;
    QTest::newRow("text: CR LF split across two deliveries")
        << Deliveries { text("AB\r"), text("\nCD") } << QStringList { u"AB"_s, u"CD"_s } << true;
    QTest::newRow("text: row continues over deliveries")
        << Deliveries { text("AB"), text("CD"), text("\n") } << QStringList { u"ABCD"_s } << false;
    if (textOnly)
        return;
    // The reader's pieces are 01 02 04 and then 05, so the row ends exactly where a piece does.
    QTest::newRow("binary: 0x04 splits the batch")
        << Deliveries { binary("\x01\x02\x04\x05") } << QStringList { u"[01][02][04]"_s, u"[05]"_s } << true;
    QTest::newRow("binary: 0x04 last closes the row")
        << Deliveries { binary("\x01\x04") } << QStringList { u"[01][04]"_s } << false;
    QTest::newRow("binary: CR LF and printable bytes in hex")
        << Deliveries { binary("\r\nA\x7f\xff") } << QStringList { u"[0D][0A][41][7F][FF]"_s } << true;
    QTest::newRow("binary: batches continue one row")
        << Deliveries { binary("\x01"), binary("\x02") } << QStringList { u"[01][02]"_s } << true;
    // The mode decides how each byte is shown, not the whole row: "C" joins the open row as [43],
    // and "AB" stays as it was.
    QTest::newRow("switch text to binary mid-row")
        << Deliveries { text("AB"), binary("C") } << QStringList { u"AB[43]"_s } << true;
    // The 0x04 arrives under Text, so it does not close the row, although that row was opened in
    // Binary.
    QTest::newRow("switch binary to text mid-row")
        << Deliveries { binary("\x01"), text("AB\x04") } << QStringList { u"[01]AB[04]"_s } << true;
    QTest::newRow("switch binary to text: LF ends the binary row")
        << Deliveries { binary("\x01"), text("\nZ") } << QStringList { u"[01]"_s, u"Z"_s } << true;
}

} // namespace

void TestRowAssembler::byteRules_data()
{
    addByteRuleRows(false);
}

// appendTextByte gives what the batch path gives, for the Text-mode rows of the table.
void TestRowAssembler::textRulesByteByByte_data()
{
    addByteRuleRows(true);
}

// The clock stands still here, so no pause can split a Binary row and the bytes alone decide where
// rows end.
void TestRowAssembler::byteRules()
{
    QFETCH(Deliveries, deliveries);
    QFETCH(QStringList, rows);
    QFETCH(bool, open);

    Fixture f;
    for (const Delivery &delivery : deliveries)
        f.deliver(delivery);
    QCOMPARE(f.rows(), rows);
    QCOMPARE(f.assembler.hasOpenRow(), open);
    // Nothing may be left over, even though the reader gave at most 3 bytes at a time.
    QVERIFY(f.unread.isEmpty());
}

void TestRowAssembler::textRulesByteByByte()
{
    QFETCH(Deliveries, deliveries);
    QFETCH(QStringList, rows);
    QFETCH(bool, open);

    Fixture f;
    for (const Delivery &delivery : deliveries) {
        // Goes round the reader and `unread` altogether: each byte is handed straight to the
        // assembler.
        for (const char c : delivery.bytes)
            f.assembler.appendTextByte(quint8(c));
    }
    QCOMPARE(f.rows(), rows);
    QCOMPARE(f.assembler.hasOpenRow(), open);
}

// Times are in ms from the fixture's start. `stampsMs` needs one entry for each expected row, and
// its first entry is also the expected start of the log.
void TestRowAssembler::readTimesStampAndPause_data()
{
    QTest::addColumn<Batches>("batches");
    QTest::addColumn<QStringList>("rows");
    QTest::addColumn<QList<int>>("stampsMs");
    QTest::addColumn<bool>("open");

    // These two hide the functions of the same name above and build a Batch with read times
    // instead of a Delivery.
    const auto text = [](QList<Read> reads) { return Batch { CaptureMode::Text, std::move(reads) }; };
    const auto binary = [](QList<Read> reads) { return Batch { CaptureMode::Binary, std::move(reads) }; };

    QTest::newRow("text: the rows of one read share its time")
        << Batches { text({ { "A\nB\n", 7 } }) } << QStringList { u"A"_s, u"B"_s } << QList<int> { 7, 7 } << false;
    // "F" is first seen in the third read, so its row has 90, while the row before it keeps the 0
    // of "AB".
    QTest::newRow("text: a row over three reads has its first read's time")
        << Batches { text({ { "AB", 0 }, { "CD", 40 }, { "E\nF", 90 } }) } << QStringList { u"ABCDE"_s, u"F"_s }
        << QList<int> { 0, 90 } << true;
    // The LF at 10 only ends "AB". The one at 20 finds no open row, so it makes an empty one with
    // its own time.
    QTest::newRow("text: an empty row has the time of its LF's read")
        << Batches { text({ { "AB", 0 }, { "\n", 10 }, { "\n", 20 } }) } << QStringList { u"AB"_s, QString() }
        << QList<int> { 0, 20 } << false;
    QTest::newRow("text: a pause does not end a row") << Batches { text({ { "AB", 0 } }), text({ { "CD", 500 } }) }
                                                      << QStringList { u"ABCD"_s } << QList<int> { 0 } << true;
    // From first to last it is 98 ms, more than the pause, but each gap is 49 ms and only the gaps
    // count.
    QTest::newRow("binary: reads 49 ms apart make one row")
        << Batches { binary({ { "\x11", 0 }, { "\x12\x13", 49 }, { "\x14", 98 } }) }
        << QStringList { u"[11][12][13][14]"_s } << QList<int> { 0 } << true;
    QTest::newRow("binary: a pause of 50 ms inside one batch ends the row")
        << Batches { binary({ { "\x11\x12", 0 }, { "\x13\x14", 50 } }) } << QStringList { u"[11][12]"_s, u"[13][14]"_s }
        << QList<int> { 0, 50 } << true;
    // The second read is 40 ms after the first and joins it; the third is 80 ms after the second
    // and starts a new row.
    QTest::newRow("binary: the pause is measured from the last read")
        << Batches { binary({ { "\x11", 0 }, { "\x12", 40 }, { "\x13", 120 } }) }
        << QStringList { u"[11][12]"_s, u"[13]"_s } << QList<int> { 0, 120 } << true;
    QTest::newRow("binary: a pause between batches ends the row before the timer ticks")
        << Batches { binary({ { "\x11", 0 } }), binary({ { "\x12", 60 } }) } << QStringList { u"[11]"_s, u"[12]"_s }
        << QList<int> { 0, 60 } << true;
    QTest::newRow("binary: batches 30 ms apart continue the row")
        << Batches { binary({ { "\x11", 0 } }), binary({ { "\x12", 30 } }) } << QStringList { u"[11][12]"_s }
        << QList<int> { 0 } << true;
    // The 0x04 closes the row in the middle of the read, so [13] opens the next one with that same
    // read's time, 30, and no pause is needed.
    QTest::newRow("binary: after 0x04 the next row has the time of the read it begins in")
        << Batches { binary({ { "\x11", 0 }, { "\x12\x04\x13", 30 } }) } << QStringList { u"[11][12][04]"_s, u"[13]"_s }
        << QList<int> { 0, 30 } << true;
    QTest::newRow("binary: 0x04 closing a read, the next read opens the row")
        << Batches { binary({ { "\x11\x04", 0 }, { "\x12", 10 } }) } << QStringList { u"[11][04]"_s, u"[12]"_s }
        << QList<int> { 0, 10 } << true;
    // The pause is the traffic's, not the user's: a row continued in another mode goes on.
    QTest::newRow("text row continued in binary after a long pause")
        << Batches { text({ { "AB", 0 } }), binary({ { "C", 500 } }) } << QStringList { u"AB[43]"_s }
        << QList<int> { 0 } << true;
}

// The reads of a batch, each with the time it was read: the rows, their stamps and the pauses.
void TestRowAssembler::readTimesStampAndPause()
{
    QFETCH(Batches, batches);
    QFETCH(QStringList, rows);
    QFETCH(QList<int>, stampsMs);
    QFETCH(bool, open);

    Fixture f;
    for (const Batch &batch : batches)
        f.deliver(batch);
    QCOMPARE(f.rows(), rows);
    // A failed QCOMPARE leaves the function, so from here on the row count is known to be right
    // and each index exists.
    for (qsizetype row = 0; row < stampsMs.size(); ++row)
        QCOMPARE(f.model.timestamp(row), f.stampAt(stampsMs.at(row)));
    QCOMPARE(f.assembler.hasOpenRow(), open);
    QCOMPARE(f.assembler.logStartTime(), f.stampAt(stampsMs.value(0)));
}

void TestRowAssembler::idleTickWaitsForThePause_data()
{
    QTest::addColumn<int>("tickMs"); // when the timer fires, after the last read
    QTest::addColumn<bool>("readsPending");
    QTest::addColumn<bool>("closes");
    QTest::addColumn<int>("waitsAtMostMs"); // when it does not close: the timer's new wait

    QTest::newRow("50 ms after the last read") << 50 << false << true << 0;
    QTest::newRow("a batch taken in late: 200 ms after its read") << 200 << false << true << 0;
    QTest::newRow("fired early, 47 ms after: waits the rest") << 47 << false << false << 3;
    // The unread bytes may have come within the pause, so the row must not close however late the
    // tick is; the timer waits again, for 50 ms at most.
    QTest::newRow("bytes read meanwhile, not handed in yet") << 200 << true << false << 50;
}

void TestRowAssembler::idleTickWaitsForThePause()
{
    QFETCH(int, tickMs);
    QFETCH(bool, readsPending);
    QFETCH(bool, closes);
    QFETCH(int, waitsAtMostMs);

    Fixture f;
    // The last read is at 20, so moving the clock to 20 + `tickMs` puts the tick exactly `tickMs`
    // after it. With 47, the clock stands at 67 and 3 ms of the pause remain.
    f.deliver(Batch { CaptureMode::Binary, { { "\x11", 0 }, { "\x12", 20 } } });
    f.clock.advance(std::chrono::milliseconds(20 + tickMs));
    // Called directly, without the timer's signal, so the result depends on the fake clock and not
    // on real time.
    f.assembler.idleTimeout(readsPending);
    QCOMPARE(f.assembler.hasOpenRow(), !closes);
    QCOMPARE(f.idleTimer.isActive(), !closes);
    if (!closes)
        QVERIFY(f.idleTimer.intervalAsDuration() <= std::chrono::milliseconds(waitsAtMostMs));
}

void TestRowAssembler::binaryBatchRestartsTimer()
{
    Fixture f;
    // The fixture starts the timer, so it is stopped first: only then does an active timer prove
    // that the delivery started it.
    f.idleTimer.stop();
    f.deliver(binary("\x01"));
    QVERIFY(f.idleTimer.isActive());
    QCOMPARE(f.idleTimer.intervalAsDuration(), 50ms);

    // Read 10 ms after the first, handed in 30 ms after that: the pause has 20 ms to go.
    f.idleTimer.stop();
    f.clock.advance(40ms);
    f.deliver(Batch { CaptureMode::Binary, { { "\x02", 10 } } });
    QVERIFY(f.idleTimer.isActive());
    QCOMPARE(f.idleTimer.intervalAsDuration(), 20ms);
    QCOMPARE(f.rows(), QStringList { u"[01][02]"_s });

    // A Text delivery leaves the timer alone.
    f.idleTimer.stop();
    f.deliver(text("A"));
    QVERIFY(!f.idleTimer.isActive());
}

void TestRowAssembler::batchesCloserThan50msContinueRow()
{
    Fixture f;
    // The fixture leaves the timer unconnected; a test that wants real ticks connects it itself.
    QObject::connect(&f.idleTimer, &QTimer::timeout, &f.idleTimer, [&f] { f.assembler.idleTimeout(false); });
    f.deliver(binary("\x01"));
    // Stands for a wait far along: only a restart by the next batch brings it back to 50 ms.
    // No event loop runs meanwhile, so the timer cannot tick.
    f.idleTimer.start(1h);
    f.deliver(binary("\x02"));
    QVERIFY(f.idleTimer.isActive());
    QCOMPARE(f.idleTimer.intervalAsDuration(), 50ms);
    // About 50 ms (a coarse timer may fire up to 5 % late), nowhere near the hour.
    QVERIFY2(f.idleTimer.remainingTime() < 100, "the second batch restarts the 50 ms wait");
    QCOMPARE(f.rows(), QStringList { u"[01][02]"_s });
    QVERIFY(f.assembler.hasOpenRow());

    // The tick measures the pause on the fake clock. Without this step it would find no time gone
    // by and wait again, and the row would stay open.
    f.clock.advance(50ms);
    QTRY_VERIFY(!f.assembler.hasOpenRow());
    QVERIFY(!f.idleTimer.isActive());
    f.deliver(binary("\x03"));
    // The extra parentheses keep the comma inside the braces from splitting the macro's arguments.
    QCOMPARE(f.rows(), (QStringList { u"[01][02]"_s, u"[03]"_s }));
}

// A Text row is closed by the first tick although the fake clock has not moved: the 50 ms pause is
// asked of Binary traffic only. The interval is still 100 ms afterwards, so the Text delivery did
// not touch the timer.
void TestRowAssembler::firstTickClosesEarlyRow()
{
    Fixture f;
    QObject::connect(&f.idleTimer, &QTimer::timeout, &f.idleTimer, [&f] { f.assembler.idleTimeout(false); });
    f.deliver(text("AB"));
    QVERIFY(f.assembler.hasOpenRow());
    QTRY_VERIFY(!f.assembler.hasOpenRow());
    QVERIFY(!f.idleTimer.isActive());
    QCOMPARE(f.idleTimer.intervalAsDuration(), 100ms);
    f.deliver(text("CD"));
    QCOMPARE(f.rows(), (QStringList { u"AB"_s, u"CD"_s }));
}

void TestRowAssembler::binaryTickClosesRowAfterThePause()
{
    Fixture f;
    f.deliver(binary("\x01"));
    f.clock.advance(50ms);
    f.assembler.idleTimeout(false);
    QVERIFY(!f.assembler.hasOpenRow());
    QVERIFY(!f.idleTimer.isActive());
    f.deliver(text("A"));
    QCOMPARE(f.rows(), (QStringList { u"[01]"_s, u"A"_s }));
    // A Text batch leaves the timer alone.
    QVERIFY(!f.idleTimer.isActive());
}

// The start time is the clock's at construction until a first row comes, then that row's, and it
// stays so until an emptied log gets its next first row.
void TestRowAssembler::logStartTimeFollowsFirstRowOfEachLog()
{
    Fixture f;
    const QDateTime startUp = f.clock.now();
    QCOMPARE(f.assembler.logStartTime(), startUp);

    f.clock.advance(5s);
    f.deliver(text("\r")); // no row, no change
    QCOMPARE(f.assembler.logStartTime(), startUp);

    f.clock.advance(5s);
    const QDateTime firstRow = f.clock.now();
    f.deliver(text("A\n"));
    QCOMPARE(f.assembler.logStartTime(), firstRow);
    f.clock.advance(5s);
    f.deliver(text("B\n"));
    QCOMPARE(f.assembler.logStartTime(), firstRow);

    // The log emptied (archived) with a row open: the next byte starts a new log.
    f.deliver(text("C"));
    // Only the model is told. The assembler must still not go on with the row "C", which is no
    // longer there.
    f.model.clear();
    f.clock.advance(5s);
    // Emptying the log does not move its start time; the first row after it does.
    QCOMPARE(f.assembler.logStartTime(), firstRow);
    const QDateTime afterArchive = f.clock.now();
    f.deliver(binary("\x01"));
    QCOMPARE(f.rows(), QStringList { u"[01]"_s });
    QCOMPARE(f.assembler.logStartTime(), afterArchive);
}

void TestRowAssembler::rowStampIsTimeOfFirstByte()
{
    Fixture f;
    f.clock.set(QDateTime(QDate(2024, 3, 15), QTime(10, 20, 30)));
    f.deliver(text("A"));
    f.clock.advance(2s);
    // "B" joins the row opened 2 s earlier, which keeps its stamp of :30. The second LF makes an
    // empty row stamped :32.
    f.deliver(text("B\n\n"));
    QCOMPARE(f.model.timestampText(0), QStringLiteral("3/15/24 10:20:30 AM"));
    QCOMPARE(f.model.timestampText(1), QStringLiteral("3/15/24 10:20:32 AM"));
}

void TestRowAssembler::midnightStampShowsDateAlone_data()
{
    QTest::addColumn<QTime>("time");
    QTest::addColumn<QString>("expected");
    QTest::newRow("00:00:00") << QTime(0, 0) << QStringLiteral("3/15/24");
    // Milliseconds do not count: anything within the first second of the day is shown as the date
    // alone.
    QTest::newRow("00:00:00.999") << QTime(0, 0, 0, 999) << QStringLiteral("3/15/24");
    QTest::newRow("00:00:01") << QTime(0, 0, 1) << QStringLiteral("3/15/24 12:00:01 AM");
    QTest::newRow("12:00:00") << QTime(12, 0) << QStringLiteral("3/15/24 12:00:00 PM");
}

void TestRowAssembler::midnightStampShowsDateAlone()
{
    QFETCH(QTime, time);
    QFETCH(QString, expected);
    Fixture f;
    f.clock.set(QDateTime(QDate(2024, 3, 15), time));
    f.deliver(text("\n"));
    QCOMPARE(f.model.timestampText(0), expected);
    // The row is empty, so its log line is just the stamp and the tab that comes before the data.
    QCOMPARE(f.model.logLine(0), expected.toLocal8Bit() + '\t');
}

// Under a mode that is neither Text nor Binary the assembler must leave the bytes where they are,
// to be taken once a mode is chosen.
void TestRowAssembler::otherModeReadsNothingUntilModeChosen()
{
    Fixture f;
    f.deliver({ CaptureMode(3), "AB" });
    f.deliver({ CaptureMode(0), "C\n" });
    QCOMPARE(f.reads, 0);
    QCOMPARE(f.model.storedRowCount(), 0);
    QVERIFY(f.idleTimer.isActive()); // untouched
    QCOMPARE(f.unread, QByteArray("ABC\n"));

    f.clock.advance(1min);
    const QDateTime logged = f.clock.now();
    f.deliver(text("D"));
    // One call takes all five bytes, "ABC\nD". Their rows are stamped with the time they were
    // taken, a minute after they were first offered.
    QCOMPARE(f.rows(), (QStringList { u"ABC"_s, u"D"_s }));
    QVERIFY(f.unread.isEmpty());
    QCOMPARE(f.model.timestamp(0), logged);
    QCOMPARE(f.assembler.logStartTime(), logged);
}

// A marker never joins received data: an open row gets an empty stamped row after it first.
void TestRowAssembler::markerRowsStandApart()
{
    Fixture f;
    f.deliver(binary("\x01"));
    f.clock.advance(1s);
    const QDateTime marked = f.clock.now();
    // Seen by the port 600 ms before it is handed in: the separating row has that time too.
    f.assembler.appendMarker("<< X >>", f.at(400));
    // No row is open after the first marker, so this one gets no separating row. Without a time of
    // its own it is stamped from the clock, and its tab is shown in hex as in received data.
    f.assembler.appendMarker("<< Y\t>>");
    QVERIFY(!f.assembler.hasOpenRow());
    f.deliver(text("Z"));
    QCOMPARE(f.rows(), (QStringList { u"[01]"_s, u""_s, u"<< X >>"_s, u"<< Y[09]>>"_s, u"Z"_s }));
    QCOMPARE(f.model.timestamp(1), f.stampAt(400));
    QCOMPARE(f.model.timestamp(2), f.stampAt(400));
    QCOMPARE(f.model.timestamp(3), marked);
    QVERIFY(f.assembler.hasOpenRow());
}

void TestRowAssembler::rowKindIsTheModeThatOpenedTheRow()
{
    Fixture f;
    f.deliver(text("A\n"));
    f.deliver(binary("\x01\x04"));
    f.deliver(binary("A"));
    f.deliver(text("B"));
    using Kind = RowModel::RowKind;
    QCOMPARE((QList<Kind> { f.model.rowKind(0), f.model.rowKind(1), f.model.rowKind(2) }),
        (QList<Kind> { Kind::Text, Kind::Binary, Kind::Binary }));
    // Set after the bytes came in, yet it changes the stored rows: their text is made when asked
    // for. The rows opened in Binary gain a column of plain characters, with a dot for 01 and 04;
    // the Text row gains none.
    f.model.setDataOptions({ true, false, false, false });
    QCOMPARE(f.rows(), (QStringList { u"A"_s, u"[01][04]  .."_s, u"[41]B  AB"_s }));
    QCOMPARE(f.model.timestamp(1), f.startTime); // the kind leaves the stamp alone
}

// Runs the tests under a QCoreApplication, with no display needed; the timer ticks that
// QTRY_VERIFY waits for depend on its event loop.
QTEST_GUILESS_MAIN(TestRowAssembler)
#include "tst_rowassembler.moc"
