#include "comport.h"
#include "fakelinestatesource.h"
#include "pseudoterminal.h"

#include <QTest>

using namespace std::chrono_literals;

namespace {

constexpr quint8 WatchMask = 0xB4;

struct Flags
{
    bool cts = false;
    bool dsr = false;
    bool dcd = false;
    bool ri = false;
    bool operator==(const Flags &) const = default;
};

// A port on a pseudo-terminal whose modem lines come from FakeLines; its status handler
// reads the change flags the way the program does, in order, once per notice.
struct Fixture
{
    PseudoTerminal pty;
    std::shared_ptr<FakeLines> lines = std::make_shared<FakeLines>();
    ComPort port;
    QList<Flags> notices;
    QList<ComPort::DataLoss> losses;
    QStringList errors;

    Fixture()
    {
        port.setComNumber(quint16(1000 + pty.slaveIndex()));
        port.setLineStateSourceFactory(FakeLines::factory(lines));
        port.setErrorReport([this](const QString &text) { errors.append(text); });
        port.setOnTriggerModemStatus([this](ComPort &cp) {
            Flags flags;
            flags.cts = cp.GetDeltaCTS();
            flags.dsr = cp.GetDeltaDSR();
            flags.dcd = cp.GetDeltaDCD();
            flags.ri = cp.GetDeltaRI();
            notices.append(flags);
        });
        port.setOnDataLoss([this](ComPort &, const ComPort::DataLoss &loss) { losses.append(loss); });
    }
    quint16 arm()
    {
        const quint16 handle = port.AddStatusTrigger(ComPort::ModemStatusTriggerKind);
        port.SetStatusTrigger(handle, WatchMask, true);
        return handle;
    }
    // Long enough for several samples of the reader.
    static void settle() { QTest::qWait(5 * int(ComPort::LinePollInterval.count())); }
};

LineSnapshot withCounters()
{
    LineSnapshot s;
    s.counters.emplace();
    return s;
}

} // namespace

class TestModemLines : public QObject
{
    Q_OBJECT

private slots:
    void levelChangeFiresOncePerArming();
    void pulsesBetweenSamplesSeenThroughCounters_data();
    void pulsesBetweenSamplesSeenThroughCounters();
    void linesOnAtOpeningGiveNoFlags();
    void triggerArmedBeforeCloseFiresAfterReopen();
    void triggerCallsNeedAnOpenPort();
    void driverErrorCountersBecomeDataLoss();
    void lossWhileStoreFullReportedOnResume();
};

void TestModemLines::levelChangeFiresOncePerArming()
{
    Fixture f;
    f.port.setOpen(true);
    const quint16 handle = f.arm();

    f.lines->change([](LineSnapshot &s) { s.cts = true; });
    QTRY_COMPARE(f.notices.size(), 1);
    QCOMPARE(f.notices.at(0), (Flags { true, false, false, false }));
    QCOMPARE(f.port.modemStatus() & 0xF0, 0x10);

    // Disarmed until armed again.
    f.lines->change([](LineSnapshot &s) { s.cts = false; });
    Fixture::settle();
    QCOMPARE(f.notices.size(), 1);

    f.port.SetStatusTrigger(handle, WatchMask, true);
    f.lines->change([](LineSnapshot &s) { s.dsr = true; });
    QTRY_COMPARE(f.notices.size(), 2);
    // The CTS change that came while disarmed is still flagged.
    QCOMPARE(f.notices.at(1), (Flags { true, true, false, false }));

    // A change outside the mask fires nothing.
    f.port.SetStatusTrigger(handle, 0x10, true);
    f.lines->change([](LineSnapshot &s) { s.dcd = true; });
    Fixture::settle();
    QCOMPARE(f.notices.size(), 2);
    QVERIFY(f.port.GetDCD());
    QVERIFY(f.errors.isEmpty());
}

void TestModemLines::pulsesBetweenSamplesSeenThroughCounters_data()
{
    QTest::addColumn<int>("line"); // 0 CTS, 1 DSR, 2 DCD, 3 RI ring
    QTest::addColumn<Flags>("expected");
    QTest::newRow("CTS blip") << 0 << Flags { true, false, false, false };
    QTest::newRow("DSR blip") << 1 << Flags { false, true, false, false };
    QTest::newRow("DCD blip") << 2 << Flags { false, false, true, false };
    QTest::newRow("ring") << 3 << Flags { false, false, false, true };
}

void TestModemLines::pulsesBetweenSamplesSeenThroughCounters()
{
    QFETCH(int, line);
    QFETCH(Flags, expected);

    Fixture f;
    f.lines->set(withCounters());
    f.port.setOpen(true);
    f.arm();
    // The level is back where it was by the next sample: only the counter moved.
    f.lines->change([line](LineSnapshot &s) {
        quint64 *counter[] = { &s.counters->cts, &s.counters->dsr, &s.counters->dcd, &s.counters->rng };
        *counter[line] += 2;
    });
    QTRY_COMPARE(f.notices.size(), 1);
    QCOMPARE(f.notices.at(0), expected);
    QCOMPARE(f.port.modemStatus(), quint8(0)); // flags read, levels unchanged
}

void TestModemLines::linesOnAtOpeningGiveNoFlags()
{
    Fixture f;
    LineSnapshot on = withCounters();
    on.cts = on.dsr = on.dcd = on.ri = true;
    on.counters->cts = 17; // totals from before the opening count for nothing
    f.lines->set(on);
    f.port.setOpen(true);
    QCOMPARE(f.port.modemStatus(), quint8(0xF0));
    f.arm();
    Fixture::settle();
    QVERIFY(f.notices.isEmpty());
    QVERIFY(!f.port.GetDeltaCTS());
    QVERIFY(f.port.GetDCD());
}

void TestModemLines::triggerArmedBeforeCloseFiresAfterReopen()
{
    Fixture f;
    f.port.setOpen(true);
    f.arm();
    f.port.setOpen(false);
    f.port.setOpen(true); // the trigger comes along, still armed
    Fixture::settle();
    QVERIFY(f.notices.isEmpty());
    f.lines->change([](LineSnapshot &s) { s.dcd = true; });
    QTRY_COMPARE(f.notices.size(), 1);
    QCOMPARE(f.notices.at(0), (Flags { false, false, true, false }));

    // Also across a failed opening in between.
    const quint16 number = f.port.comNumber();
    f.port.SetStatusTrigger(1, WatchMask, true);
    f.port.setOpen(false);
    f.port.setComNumber(400);
    QVERIFY_THROWS_EXCEPTION(PortError, f.port.setOpen(true));
    f.port.setComNumber(number);
    f.port.setOpen(true);
    f.lines->change([](LineSnapshot &s) { s.cts = true; });
    QTRY_COMPARE(f.notices.size(), 2);
}

void TestModemLines::triggerCallsNeedAnOpenPort()
{
    Fixture f;
    try {
        f.port.AddStatusTrigger(ComPort::ModemStatusTriggerKind);
        QFAIL("added while closed");
    } catch (const PortError &e) {
        QCOMPARE(e.cause(), PortError::Cause::NotOpen);
    }
    f.port.setOpen(true);
    const quint16 handle = f.arm();
    f.port.setOpen(false);
    try {
        f.port.SetStatusTrigger(handle, WatchMask, true);
        QFAIL("armed while closed");
    } catch (const PortError &e) {
        QCOMPARE(e.cause(), PortError::Cause::NotOpen);
        QVERIFY(e.message().endsWith(QLatin1String(" is not open; status triggers need an open port")));
    }
}

void TestModemLines::driverErrorCountersBecomeDataLoss()
{
    Fixture f;
    f.lines->set(withCounters());
    f.port.setOpen(true);
    f.lines->change([](LineSnapshot &s) {
        s.counters->overrun += 5;
        s.counters->frame += 2;
    });
    QTRY_COMPARE(f.losses.size(), 2);
    QCOMPARE(f.losses.at(0).kind, ComPort::DataLoss::Kind::Overrun);
    QCOMPARE(f.losses.at(0).count, 5u);
    QCOMPARE(f.losses.at(1).kind, ComPort::DataLoss::Kind::Framing);
    QCOMPARE(f.losses.at(1).count, 2u);
    f.lines->change([](LineSnapshot &s) { s.counters->bufOverrun += 9; });
    QTRY_COMPARE(f.losses.size(), 3);
    QCOMPARE(f.losses.at(2).kind, ComPort::DataLoss::Kind::BufferOverrun);
    QCOMPARE(f.losses.at(2).count, 9u);
}

void TestModemLines::lossWhileStoreFullReportedOnResume()
{
    // The store holds 16 bytes. While the handler sits on a full store the reader takes
    // nothing, and the driver drops bytes; once the handler has read, the loss is reported.
    Fixture f;
    f.lines->set(withCounters());
    f.port.setStoreLimit(16);
    QByteArray received;
    f.port.setOnTriggerAvail([&](ComPort &cp, qsizetype count) {
        if (count < 16)
            return; // leave them: the store fills up
        f.lines->change([](LineSnapshot &s) { s.counters->bufOverrun += 3; });
        QTest::qSleep(5 * int(ComPort::LinePollInterval.count())); // several samples while full
        received += cp.GetBlock(count).toByteArray();
    });
    f.port.setOpen(true);
    QVERIFY(f.pty.write("0123456789abcdefXYZ"));
    QTRY_COMPARE(f.losses.size(), 1);
    QCOMPARE(f.losses.at(0).kind, ComPort::DataLoss::Kind::StoreFull);
    QCOMPARE(f.losses.at(0).count, 3u);
    QCOMPARE(received, QByteArray("0123456789abcdef"));
}

QTEST_GUILESS_MAIN(TestModemLines)
#include "tst_modemlines.moc"
