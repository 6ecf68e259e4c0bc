/*
 * Checks how a modem status notice turns into marker rows, an archived page and a re-armed
 * trigger. A test feeds bytes through the real RowAssembler to set up the log, then hands the
 * monitor a fake port whose change flags are preset. The port and the new-page callback of the
 * fixture append to one shared call list, so the tests can compare the exact order of flag reads,
 * paging and re-arming. What remains in the row model, and what was copied into pages before
 * clearing, shows on which side of a page break each marker landed.
 */
#include "fakeclock.h"
#include "modemstatusmonitor.h"
#include "rowassembler.h"
#include "rowmodel.h"

#include <QTest>
#include <QTimer>

#include <stdexcept>

using namespace Qt::StringLiterals;

namespace {

// Line changes as the port would report them; every call is written to the shared log.
class FakeFlags final : public ModemChangeFlags
{
public:
    FakeFlags(QStringList &calls, bool cts, bool dsr, bool dcd, bool ri, bool carrier)
        : m_calls(calls)
        , m_cts(cts)
        , m_dsr(dsr)
        , m_dcd(dcd)
        , m_ri(ri)
        , m_carrier(carrier)
    { }
    bool GetDeltaCTS() override { return read(u"CTS"_s, m_cts); }
    bool GetDeltaDSR() override { return read(u"DSR"_s, m_dsr); }
    bool GetDeltaDCD() override { return read(u"DCD"_s, m_dcd); }
    bool GetDeltaRI() override { return read(u"RI"_s, m_ri); }
    // Carrier level, not a change flag: reading it leaves it as it was. It is logged under its own
    // name, so a test can tell it from the DCD change read.
    bool GetDCD() override
    {
        m_calls << u"carrier"_s;
        return m_carrier;
    }
    void rearm() override { m_calls << u"rearm"_s; }

private:
    // Reading a change flag clears it.
    bool read(const QString &name, bool &flag)
    {
        m_calls << name;
        // Hands back the old value and leaves false behind, so a second read of the same flag
        // reports no change.
        return std::exchange(flag, false);
    }

    // Held by reference: the list must outlive the port, and its owner sees each entry in the
    // order it was made.
    QStringList &m_calls;
    bool m_cts, m_dsr, m_dcd, m_ri, m_carrier;
};

// Includes a row still open: "AB" received without a line feed already counts as one row.
QStringList rowsOf(const RowModel &model)
{
    QStringList rows;
    for (qsizetype row = 0; row < model.storedRowCount(); ++row)
        rows << model.dataText(row);
    return rows;
}

// The capture side with a NewPage that archives the way the window does.
struct Fixture
{
    FakeClock clock;
    RowModel model;
    QTimer timer1;
    RowAssembler assembler { model, clock, timer1 };
    QStringList calls;
    QList<QStringList> pages;
    // Declared last because it takes the assembler and its callback uses the members above. The
    // callback keeps this fixture's address.
    ModemStatusMonitor monitor { assembler, [this] {
                                    // Logged before the empty check, so a request with no rows
                                    // still shows in the calls while pages stays empty.
                                    calls << u"newPage"_s;
                                    if (model.storedRowCount() == 0)
                                        return;
                                    // The copy must come before clearLog(), which empties the
                                    // model.
                                    pages << rowsOf(model);
                                    assembler.clearLog();
                                } };

    void receive(int mode, const QByteArray &bytes)
    {
        assembler.Protocol = mode;
        // The reader returns the first n bytes from the start on each call and does not advance,
        // so n must not exceed the size. The view is valid only while bytes lives.
        assembler.ApdComPort1TriggerAvail(
            bytes.size(), [&bytes](qsizetype n) { return QByteArrayView(bytes).first(n); });
    }
};

} // namespace

class TestModemStatusMonitor : public QObject
{
    Q_OBJECT

private slots:
    void notice_data();
    void notice();
    void rearmsEvenWhenNewPageFails();
    void dcdMarkerStartsNewLogAndSetsLogStartTime();
};

void TestModemStatusMonitor::notice_data()
{
    QTest::addColumn<int>("mode");
    QTest::addColumn<QByteArray>("received");
    QTest::addColumn<QList<bool>>("flags"); // CTS, DSR, DCD, RI changed; carrier on
    QTest::addColumn<QStringList>("calls");
    QTest::addColumn<QList<QStringList>>("pages");
    QTest::addColumn<QStringList>("rows");

    const QString cts = u"<< CTS STATE CHANGE >>"_s;
    const QString dsr = u"<< DSR STATE CHANGE >>"_s;
    const QString dcd = u"<< DCD STATE CHANGE >>"_s;
    const QString ri = u"<< RI STATE CHANGE >>"_s;
    // All four flags are read even if none is set, but the carrier only after a DCD change.
    const QStringList allFlagsRead { u"CTS"_s, u"DSR"_s, u"DCD"_s, u"RI"_s, u"rearm"_s };
    // The new page falls between the carrier and RI reads, so CTS and DSR markers go to the old
    // page and DCD and RI markers to the new one.
    const QStringList dcdOnRead { u"CTS"_s, u"DSR"_s, u"DCD"_s, u"carrier"_s, u"newPage"_s, u"RI"_s, u"rearm"_s };
    const QStringList dcdOffRead { u"CTS"_s, u"DSR"_s, u"DCD"_s, u"carrier"_s, u"RI"_s, u"rearm"_s };

    QTest::newRow("no flag: only re-arm") << 1 << QByteArray("AB") << QList<bool> { false, false, false, false, true }
                                          << allFlagsRead << QList<QStringList> {} << QStringList { u"AB"_s };
    QTest::newRow("CTS, no row open") << 1 << QByteArray("AB\n") << QList<bool> { true, false, false, false, false }
                                      << allFlagsRead << QList<QStringList> {} << QStringList { u"AB"_s, cts };
    QTest::newRow("DSR, row open: empty separating row")
        << 1 << QByteArray("AB") << QList<bool> { false, true, false, false, false } << allFlagsRead
        << QList<QStringList> {} << QStringList { u"AB"_s, QString(), dsr };
    // The first marker ends its own row, so the second finds none open and adds no further empty
    // row.
    QTest::newRow("CTS and DSR, row open: one separating row")
        << 1 << QByteArray("AB") << QList<bool> { true, true, false, false, false } << allFlagsRead
        << QList<QStringList> {} << QStringList { u"AB"_s, QString(), cts, dsr };
    QTest::newRow("all four in fixed order, carrier off")
        << 1 << QByteArray() << QList<bool> { true, true, true, true, false } << dcdOffRead << QList<QStringList> {}
        << QStringList { cts, dsr, dcd, ri };
    QTest::newRow("RI alone") << 1 << QByteArray() << QList<bool> { false, false, false, true, false } << allFlagsRead
                              << QList<QStringList> {} << QStringList { ri };
    // CTS is handled first: "AB", an empty row and its marker make up the archived page. The DCD
    // marker follows the clearing and stands alone in the new log.
    QTest::newRow("DCD rising with rows: archive, then marker")
        << 1 << QByteArray("AB") << QList<bool> { true, false, true, false, true } << dcdOnRead
        << QList<QStringList> { { u"AB"_s, QString(), cts } } << QStringList { dcd };
    QTest::newRow("DCD rising without rows: nothing archived")
        << 1 << QByteArray() << QList<bool> { false, false, true, false, true } << dcdOnRead << QList<QStringList> {}
        << QStringList { dcd };
    QTest::newRow("DCD falling: no archive")
        << 1 << QByteArray("AB\n") << QList<bool> { false, false, true, false, false } << dcdOffRead
        << QList<QStringList> {} << QStringList { u"AB"_s, dcd };
    QTest::newRow("Binary row open: plain text markers")
        << 2 << QByteArray("\x01") << QList<bool> { true, false, false, true, false } << allFlagsRead
        << QList<QStringList> {} << QStringList { u"[01]"_s, QString(), cts, ri };
}

void TestModemStatusMonitor::notice()
{
    QFETCH(int, mode);
    QFETCH(QByteArray, received);
    QFETCH(QList<bool>, flags);
    QFETCH(QStringList, calls);
    QFETCH(QList<QStringList>, pages);
    QFETCH(QStringList, rows);

    Fixture f;
    // Must precede the notice: whether these bytes leave a row open decides if a separating row
    // appears.
    f.receive(mode, received);
    FakeFlags port(f.calls, flags[0], flags[1], flags[2], flags[3], flags[4]);
    f.monitor.ApdComPort1TriggerModemStatus(port);

    QCOMPARE(f.calls, calls);
    QCOMPARE(f.pages, pages);
    QCOMPARE(rowsOf(f.model), rows);
    // A marker always ends with its line feed; a notice without markers leaves the row open.
    QCOMPARE(
        f.assembler.hasOpenRow(), !flags.first(4).contains(true) && !received.isEmpty() && !received.endsWith('\n'));
}

// A failing step must not leave the trigger disarmed for the rest of the run.
void TestModemStatusMonitor::rearmsEvenWhenNewPageFails()
{
    FakeClock clock;
    RowModel model;
    QTimer timer1;
    RowAssembler assembler(model, clock, timer1);
    QStringList calls;
    ModemStatusMonitor monitor(assembler, [] { throw std::runtime_error("Cannot create page"); });
    FakeFlags port(calls, false, false, true, true, true);
    QVERIFY_THROWS_EXCEPTION(std::runtime_error, monitor.ApdComPort1TriggerModemStatus(port));
    // RI was set but is missing here: the exception ends the reading after the carrier, yet the
    // re-arm still runs before it reaches the caller.
    QCOMPARE(calls, (QStringList { u"CTS"_s, u"DSR"_s, u"DCD"_s, u"carrier"_s, u"rearm"_s }));
}

void TestModemStatusMonitor::dcdMarkerStartsNewLogAndSetsLogStartTime()
{
    Fixture f;
    f.receive(1, "AB\n");
    // Moves time away from the receipt of "AB", so a start time kept from the old log would fail
    // the comparison.
    f.clock.advance(std::chrono::minutes(1));
    const QDateTime carrierOn = f.clock.now();
    FakeFlags port(f.calls, false, false, true, false, true);
    f.monitor.ApdComPort1TriggerModemStatus(port);
    QCOMPARE(rowsOf(f.model), QStringList { u"<< DCD STATE CHANGE >>"_s });
    QCOMPARE(f.assembler.LogStartTime(), carrierOn);
    // Row 0 is the marker itself, since the "AB" row went with the archived page.
    QCOMPARE(f.model.timestamp(0), carrierOn);
}

QTEST_GUILESS_MAIN(TestModemStatusMonitor)
#include "tst_modemstatusmonitor.moc"
