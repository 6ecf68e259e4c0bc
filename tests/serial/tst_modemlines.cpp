#include "comport.h"
#include "fakelinestatesource.h"
#include "fakereadclock.h"
#include "pseudoterminal.h"

#include <QTest>

using namespace std::chrono_literals;

namespace {

// CTS, DSR and DCD levels and the ring's end, as the program watches them.
constexpr quint8 WatchMask = 0xB4;

using Changes = ComPort::ModemLineChanges;

// A port on a pseudo-terminal whose modem lines come from FakeLines; its watch slot takes
// the change flags the way the program does, once per notice.
struct Fixture
{
    PseudoTerminal pty;
    std::shared_ptr<FakeLines> lines = std::make_shared<FakeLines>();
    ComPort port;
    QList<Changes> notices;
    QList<ComPort::DataLoss> losses;
    QStringList errors;

    Fixture()
    {
        port.setPortNumber(quint16(1000 + pty.slaveIndex()));
        port.setLineStateSourceFactory(FakeLines::factory(lines));
        QObject::connect(&port, &ComPort::errorOccurred, [this](const QString &text) { errors.append(text); });
        QObject::connect(&port, &ComPort::modemLinesChanged, [this] { notices.append(port.takeModemLineChanges()); });
        QObject::connect(&port, &ComPort::dataLost, [this](const ComPort::DataLoss &loss) { losses.append(loss); });
    }
    void arm() { port.watchModemLines(WatchMask); }
    // Long enough for several samples of the reader.
    static void settle() { QTest::qWait(5 * int(ComPort::LinePollInterval.count())); }
};

LineSnapshot withCounters()
{
    LineSnapshot s;
    s.counters = LineSnapshot::Counters {};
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
    void watchSurvivesCloseAndFailedOpening();
    void watchArmedWhileClosedRecordsAtTheFirstOpening();
    void driverErrorCountersBecomeDataLoss();
    void eventsCarryTheTimeTheyWereSeen();
    void lossWhileStoreFullReportedOnResume();
};

void TestModemLines::levelChangeFiresOncePerArming()
{
    Fixture f;
    QVERIFY(f.port.open());
    f.arm();

    f.lines->change([](LineSnapshot &s) { s.cts = true; });
    QTRY_COMPARE(f.notices.size(), 1);
    QCOMPARE(f.notices.at(0), (Changes { true, false, false, false }));
    QCOMPARE(f.port.modemStatus() & 0xF0, ComPort::ModemStatus::CtsOn);

    // Disarmed until armed again.
    f.lines->change([](LineSnapshot &s) { s.cts = false; });
    Fixture::settle();
    QCOMPARE(f.notices.size(), 1);

    f.arm();
    f.lines->change([](LineSnapshot &s) { s.dsr = true; });
    QTRY_COMPARE(f.notices.size(), 2);
    // The CTS change that came while disarmed is still flagged.
    QCOMPARE(f.notices.at(1), (Changes { true, true, false, false }));

    // A change outside the mask fires nothing.
    f.port.watchModemLines(ComPort::ModemStatus::CtsOn);
    f.lines->change([](LineSnapshot &s) { s.dcd = true; });
    Fixture::settle();
    QCOMPARE(f.notices.size(), 2);
    QVERIFY(f.port.carrierDetected());
    QVERIFY(f.errors.isEmpty());
}

void TestModemLines::pulsesBetweenSamplesSeenThroughCounters_data()
{
    QTest::addColumn<int>("line"); // 0 CTS, 1 DSR, 2 DCD, 3 RI ring
    QTest::addColumn<Changes>("expected");
    QTest::newRow("CTS blip") << 0 << Changes { true, false, false, false };
    QTest::newRow("DSR blip") << 1 << Changes { false, true, false, false };
    QTest::newRow("DCD blip") << 2 << Changes { false, false, true, false };
    QTest::newRow("ring") << 3 << Changes { false, false, false, true };
}

void TestModemLines::pulsesBetweenSamplesSeenThroughCounters()
{
    QFETCH(int, line);
    QFETCH(Changes, expected);

    Fixture f;
    f.lines->set(withCounters());
    QVERIFY(f.port.open());
    f.arm();
    // The level is back where it was by the next sample: only the counter moved.
    f.lines->change([line](LineSnapshot &s) {
        quint64 *counter[] = { &s.counters->cts, &s.counters->dsr, &s.counters->dcd, &s.counters->rng };
        *counter[line] += 2;
    });
    QTRY_COMPARE(f.notices.size(), 1);
    QCOMPARE(f.notices.at(0), expected);
    QCOMPARE(f.port.modemStatus(), quint8(0)); // flags taken, levels unchanged
}

void TestModemLines::linesOnAtOpeningGiveNoFlags()
{
    Fixture f;
    LineSnapshot on = withCounters();
    on.cts = on.dsr = on.dcd = on.ri = true;
    on.counters->cts = 17; // totals from before the opening count for nothing
    f.lines->set(on);
    QVERIFY(f.port.open());
    QCOMPARE(f.port.modemStatus(), quint8(0xF0));
    f.arm();
    Fixture::settle();
    QVERIFY(f.notices.isEmpty());
    QCOMPARE(f.port.takeModemLineChanges(), Changes {});
    QVERIFY(f.port.carrierDetected());
}

void TestModemLines::watchSurvivesCloseAndFailedOpening()
{
    Fixture f;
    QVERIFY(f.port.open());
    f.arm();
    f.port.close();
    QVERIFY(f.port.open()); // the watch comes along, still armed
    Fixture::settle();
    QVERIFY(f.notices.isEmpty());
    f.lines->change([](LineSnapshot &s) { s.dcd = true; });
    QTRY_COMPARE(f.notices.size(), 1);
    QCOMPARE(f.notices.at(0), (Changes { false, false, true, false }));

    // Also across a failed opening in between.
    const quint16 number = f.port.portNumber();
    f.arm();
    f.port.close();
    f.port.setPortNumber(400);
    QVERIFY(!f.port.open());
    QCOMPARE(f.errors.size(), 1);
    f.port.setPortNumber(number);
    QVERIFY(f.port.open());
    f.lines->change([](LineSnapshot &s) { s.cts = true; });
    QTRY_COMPARE(f.notices.size(), 2);
    QCOMPARE(f.notices.at(1), (Changes { true, false, false, false }));

    // A carried-over watch compares the lines of the next opening with what it recorded:
    // the carrier dropped while the port was closed.
    f.arm();
    f.port.close();
    f.lines->change([](LineSnapshot &s) { s.dcd = false; });
    QVERIFY(f.port.open());
    QTRY_COMPARE(f.notices.size(), 3);
    QCOMPARE(f.notices.at(2), Changes {}); // levels at an opening set no flags
    QVERIFY(!f.port.carrierDetected());
}

void TestModemLines::watchArmedWhileClosedRecordsAtTheFirstOpening()
{
    // The lines are on before the port opens: armed while closed, the watch takes them as
    // they are at the first opening that succeeds, not as they were while closed.
    Fixture f;
    f.lines->change([](LineSnapshot &s) { s.cts = s.dcd = true; });
    f.arm();
    QCOMPARE(f.port.modemStatus(), quint8(0));
    const quint16 number = f.port.portNumber();
    f.port.setPortNumber(400);
    QVERIFY(!f.port.open());
    f.port.setPortNumber(number);
    QVERIFY(f.port.open());
    Fixture::settle();
    QVERIFY(f.notices.isEmpty());

    f.lines->change([](LineSnapshot &s) { s.cts = false; });
    QTRY_COMPARE(f.notices.size(), 1);
    QCOMPARE(f.notices.at(0), (Changes { true, false, false, false }));
    QCOMPARE(f.errors.size(), 1); // the failed opening
}

void TestModemLines::driverErrorCountersBecomeDataLoss()
{
    Fixture f;
    f.lines->set(withCounters());
    QVERIFY(f.port.open());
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

// A slot learns when the reader sampled the change or counted the loss, not when it runs.
void TestModemLines::eventsCarryTheTimeTheyWereSeen()
{
    const FakeReadClock::Time start(std::chrono::hours(480000));
    FakeReadClock clock(start);
    Fixture f;
    f.port.setReadClock([&clock] { return clock.now(); });
    QList<qint64> seenMs;
    const auto record = [&] { seenMs.append((f.port.eventTime() - start) / 1ms); };
    QObject::connect(&f.port, &ComPort::modemLinesChanged, record);
    QObject::connect(&f.port, &ComPort::dataLost, record);
    f.lines->set(withCounters());
    QVERIFY(f.port.open());
    f.arm();

    clock.set(start + 100ms);
    f.lines->change([](LineSnapshot &s) { s.cts = true; });
    QTRY_COMPARE(f.notices.size(), 1);
    clock.set(start + 200ms);
    f.lines->change([](LineSnapshot &s) { s.counters->overrun += 1; });
    QTRY_COMPARE(f.losses.size(), 1);
    QCOMPARE(seenMs, (QList<qint64> { 100, 200 }));
}

void TestModemLines::lossWhileStoreFullReportedOnResume()
{
    // The store holds 16 bytes. While the slot sits on a full store the reader takes
    // nothing, and the driver drops bytes; once the slot has read, the loss is reported.
    Fixture f;
    f.lines->set(withCounters());
    f.port.setStoreLimit(16);
    QByteArray received;
    QObject::connect(&f.port, &ComPort::bytesAvailable, [&](qsizetype count) {
        if (count < 16)
            return; // leave them: the store fills up
        f.lines->change([](LineSnapshot &s) { s.counters->bufOverrun += 3; });
        QTest::qSleep(5 * int(ComPort::LinePollInterval.count())); // several samples while full
        received += f.port.read(count).toByteArray();
    });
    QVERIFY(f.port.open());
    QVERIFY(f.pty.write("0123456789abcdefXYZ"));
    QTRY_COMPARE(f.losses.size(), 1);
    QCOMPARE(f.losses.at(0).kind, ComPort::DataLoss::Kind::StoreFull);
    QCOMPARE(f.losses.at(0).count, 3u);
    QCOMPARE(received, QByteArray("0123456789abcdef"));
}

QTEST_GUILESS_MAIN(TestModemLines)
#include "tst_modemlines.moc"
