#include "fakeclock.h"
#include "rowassembler.h"
#include "rowmodel.h"

#include <QTest>
#include <QTimer>

using namespace std::chrono_literals;
using namespace Qt::StringLiterals;

namespace {

struct Delivery
{
    CaptureMode mode = CaptureMode::Text;
    QByteArray bytes;
};
using Deliveries = QList<Delivery>;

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
    FakeClock clock;
    RowModel model;
    QTimer idleTimer;
    RowAssembler assembler { model, clock, idleTimer };
    QByteArray unread;
    int reads = 0;
    qsizetype maxPiece = 3; // the reader hands out short pieces

    Fixture()
    {
        model.setLocale(QLocale(QLocale::English, QLocale::UnitedStates));
        idleTimer.setInterval(100ms);
        idleTimer.start();
    }

    void deliver(const Delivery &delivery)
    {
        unread += delivery.bytes;
        assembler.appendReceived(delivery.mode, unread.size(), [this](qsizetype n) {
            ++reads;
            const qsizetype size = std::min({ n, maxPiece, unread.size() });
            m_piece = unread.left(size);
            unread.remove(0, size);
            return QByteArrayView(m_piece);
        });
    }

    QStringList rows() const
    {
        QStringList texts;
        for (qsizetype row = 0; row < model.storedRowCount(); ++row)
            texts << model.dataText(row);
        return texts;
    }

private:
    QByteArray m_piece;
};

} // namespace

Q_DECLARE_METATYPE(Deliveries)

class TestRowAssembler : public QObject
{
    Q_OBJECT

private slots:
    void byteRules_data();
    void byteRules();
    void textRulesByteByByte_data();
    void textRulesByteByByte();
    void binaryBatchRestartsTimer();
    void batchesCloserThan50msContinueRow();
    void firstTickClosesEarlyRow();
    void binaryTickClosesRowAndStaysAt50ms();
    void logStartTimeFollowsFirstRowOfEachLog();
    void rowStampIsTimeOfFirstByte();
    void midnightStampShowsDateAlone_data();
    void midnightStampShowsDateAlone();
    void otherModeReadsNothingUntilModeChosen();
    void markerRowsStandApart();
};

namespace {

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
    QTest::newRow("text: hex forms") << Deliveries { text(QByteArray("\t\x1b\x04\x7f\x80\xff\x00", 7)) }
                                     << QStringList { u"[09][1B][04]\x7f[80][FF][00]"_s } << true;
    QTest::newRow("text: 0x20 and 0x7E as themselves") << Deliveries { text(" ~") } << QStringList { u" ~"_s } << true;
    QTest::newRow("text: CR LF split across two deliveries")
        << Deliveries { text("AB\r"), text("\nCD") } << QStringList { u"AB"_s, u"CD"_s } << true;
    QTest::newRow("text: row continues over deliveries")
        << Deliveries { text("AB"), text("CD"), text("\n") } << QStringList { u"ABCD"_s } << false;
    if (textOnly)
        return;
    QTest::newRow("binary: 0x04 splits the batch")
        << Deliveries { binary("\x01\x02\x04\x05") } << QStringList { u"[01][02][04]"_s, u"[05]"_s } << true;
    QTest::newRow("binary: 0x04 last closes the row")
        << Deliveries { binary("\x01\x04") } << QStringList { u"[01][04]"_s } << false;
    QTest::newRow("binary: CR LF and printable bytes in hex")
        << Deliveries { binary("\r\nA\x7f\xff") } << QStringList { u"[0D][0A][41][7F][FF]"_s } << true;
    QTest::newRow("binary: batches continue one row")
        << Deliveries { binary("\x01"), binary("\x02") } << QStringList { u"[01][02]"_s } << true;
    QTest::newRow("switch text to binary mid-row")
        << Deliveries { text("AB"), binary("C") } << QStringList { u"AB[43]"_s } << true;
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
    QVERIFY(f.unread.isEmpty());
}

void TestRowAssembler::textRulesByteByByte()
{
    QFETCH(Deliveries, deliveries);
    QFETCH(QStringList, rows);
    QFETCH(bool, open);

    Fixture f;
    for (const Delivery &delivery : deliveries) {
        for (const char c : delivery.bytes)
            f.assembler.appendTextByte(quint8(c));
    }
    QCOMPARE(f.rows(), rows);
    QCOMPARE(f.assembler.hasOpenRow(), open);
}

void TestRowAssembler::binaryBatchRestartsTimer()
{
    Fixture f;
    f.idleTimer.stop();
    f.deliver(binary("\x01"));
    QVERIFY(f.idleTimer.isActive());
    QCOMPARE(f.idleTimer.intervalAsDuration(), 50ms);

    // A Text delivery leaves the timer alone.
    f.idleTimer.stop();
    f.deliver(text("A"));
    QVERIFY(!f.idleTimer.isActive());
    QCOMPARE(f.idleTimer.intervalAsDuration(), 50ms);
}

void TestRowAssembler::batchesCloserThan50msContinueRow()
{
    Fixture f;
    QObject::connect(&f.idleTimer, &QTimer::timeout, &f.idleTimer, [&f] { f.assembler.idleTimeout(); });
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

    QTRY_VERIFY(!f.assembler.hasOpenRow());
    QVERIFY(!f.idleTimer.isActive());
    f.deliver(binary("\x03"));
    QCOMPARE(f.rows(), (QStringList { u"[01][02]"_s, u"[03]"_s }));
}

void TestRowAssembler::firstTickClosesEarlyRow()
{
    Fixture f;
    QObject::connect(&f.idleTimer, &QTimer::timeout, &f.idleTimer, [&f] { f.assembler.idleTimeout(); });
    f.deliver(text("AB"));
    QVERIFY(f.assembler.hasOpenRow());
    QTRY_VERIFY(!f.assembler.hasOpenRow());
    QVERIFY(!f.idleTimer.isActive());
    QCOMPARE(f.idleTimer.intervalAsDuration(), 100ms);
    f.deliver(text("CD"));
    QCOMPARE(f.rows(), (QStringList { u"AB"_s, u"CD"_s }));
}

void TestRowAssembler::binaryTickClosesRowAndStaysAt50ms()
{
    Fixture f;
    f.deliver(binary("\x01"));
    f.assembler.idleTimeout();
    QVERIFY(!f.assembler.hasOpenRow());
    QVERIFY(!f.idleTimer.isActive());
    f.deliver(text("A"));
    QCOMPARE(f.rows(), (QStringList { u"[01]"_s, u"A"_s }));
    QCOMPARE(f.idleTimer.intervalAsDuration(), 50ms);
}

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
    f.model.clear();
    f.clock.advance(5s);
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
    f.deliver(text("B\n\n"));
    QCOMPARE(f.model.timestampText(0), QStringLiteral("3/15/24 10:20:30 AM"));
    QCOMPARE(f.model.timestampText(1), QStringLiteral("3/15/24 10:20:32 AM"));
}

void TestRowAssembler::midnightStampShowsDateAlone_data()
{
    QTest::addColumn<QTime>("time");
    QTest::addColumn<QString>("expected");
    QTest::newRow("00:00:00") << QTime(0, 0) << QStringLiteral("3/15/24");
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
    QCOMPARE(f.model.logLine(0), expected.toLocal8Bit() + '\t');
}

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
    f.assembler.appendMarker("<< X >>");
    f.assembler.appendMarker("<< Y\t>>");
    QVERIFY(!f.assembler.hasOpenRow());
    f.deliver(text("Z"));
    QCOMPARE(f.rows(), (QStringList { u"[01]"_s, u""_s, u"<< X >>"_s, u"<< Y[09]>>"_s, u"Z"_s }));
    QCOMPARE(f.model.timestamp(1), marked);
    QVERIFY(f.assembler.hasOpenRow());
}

QTEST_GUILESS_MAIN(TestRowAssembler)
#include "tst_rowassembler.moc"
