// The port table read both ways. Only names are compared here: no device is ever opened,
// and the machines these tests run on have their console on /dev/ttyS0.
#include "portnames.h"
#include "pseudoterminal.h"

#include <QFileInfo>
#include <QTest>
#include <QThread>

using std::optional;

class TestPortNames : public QObject
{
    Q_OBJECT

private slots:
    void numberToDevice_data();
    void numberToDevice();
    void deviceToNumber_data();
    void deviceToNumber();
    void overrideWinBothWays();
    void permissionHintNamesTheGroup();
    void pseudoTerminalsInUseAreListed();
};

void TestPortNames::numberToDevice_data()
{
    QTest::addColumn<int>("number");
    QTest::addColumn<QString>("path"); // empty: no device
    QTest::addColumn<QString>("display");

    QTest::newRow("0 is no port chosen") << 0 << QString() << QStringLiteral("none");
    QTest::newRow("1 first ttyS") << 1 << QStringLiteral("/dev/ttyS0") << QStringLiteral("ttyS0");
    QTest::newRow("99 last ttyS") << 99 << QStringLiteral("/dev/ttyS98") << QStringLiteral("ttyS98");
    QTest::newRow("100 first ttyUSB") << 100 << QStringLiteral("/dev/ttyUSB0") << QStringLiteral("ttyUSB0");
    QTest::newRow("199 last ttyUSB") << 199 << QStringLiteral("/dev/ttyUSB99") << QStringLiteral("ttyUSB99");
    QTest::newRow("200 first ttyACM") << 200 << QStringLiteral("/dev/ttyACM0") << QStringLiteral("ttyACM0");
    QTest::newRow("300 first ttyAMA") << 300 << QStringLiteral("/dev/ttyAMA0") << QStringLiteral("ttyAMA0");
    QTest::newRow("399 last ttyAMA") << 399 << QStringLiteral("/dev/ttyAMA99") << QStringLiteral("ttyAMA99");
    QTest::newRow("400 gap after ttyAMA") << 400 << QString() << QStringLiteral("#400");
    QTest::newRow("999 gap before pts") << 999 << QString() << QStringLiteral("#999");
    QTest::newRow("1000 first pts") << 1000 << QStringLiteral("/dev/pts/0") << QStringLiteral("pts/0");
    QTest::newRow("65535 last pts") << 65535 << QStringLiteral("/dev/pts/64535") << QStringLiteral("pts/64535");
}

void TestPortNames::numberToDevice()
{
    QFETCH(int, number);
    QFETCH(QString, path);
    QFETCH(QString, display);

    const optional<QString> device = PortNames::devicePath(quint16(number));
    QCOMPARE(device.value_or(QString()), path);
    QCOMPARE(PortNames::displayName(quint16(number)), display);
    if (device) // the table is the same read both ways
        QCOMPARE(PortNames::portNumber(*device), optional<quint16>(quint16(number)));
}

void TestPortNames::deviceToNumber_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<int>("number"); // -1: none

    QTest::newRow("pts 7") << QStringLiteral("/dev/pts/7") << 1007;
    QTest::newRow("ttyS0") << QStringLiteral("/dev/ttyS0") << 1;
    QTest::newRow("ttyUSB3") << QStringLiteral("/dev/ttyUSB3") << 103;
    QTest::newRow("ttyACM99") << QStringLiteral("/dev/ttyACM99") << 299;
    QTest::newRow("ttyS99 beyond the range") << QStringLiteral("/dev/ttyS99") << -1;
    QTest::newRow("ttyUSB100 beyond the range") << QStringLiteral("/dev/ttyUSB100") << -1;
    QTest::newRow("pts beyond 64535") << QStringLiteral("/dev/pts/64536") << -1;
    QTest::newRow("leading zero") << QStringLiteral("/dev/ttyUSB01") << -1;
    QTest::newRow("no index") << QStringLiteral("/dev/ttyUSB") << -1;
    QTest::newRow("unknown device") << QStringLiteral("/dev/rfcomm0") << -1;
    QTest::newRow("not under /dev") << QStringLiteral("/tmp/ttyS1") << -1;
}

void TestPortNames::deviceToNumber()
{
    QFETCH(QString, path);
    QFETCH(int, number);

    const optional<quint16> expected = number < 0 ? optional<quint16>() : optional<quint16>(quint16(number));
    QCOMPARE(PortNames::portNumber(path), expected);
}

void TestPortNames::overrideWinBothWays()
{
    PortNames::setDeviceOverride(1, QStringLiteral("/dev/pts/42"));
    QCOMPARE(PortNames::devicePath(1), optional<QString>(QStringLiteral("/dev/pts/42")));
    QCOMPARE(PortNames::displayName(1), QStringLiteral("pts/42"));
    QCOMPARE(PortNames::portNumber(QStringLiteral("/dev/pts/42")), optional<quint16>(1));
    QCOMPARE(PortNames::portAndDevice(1), QStringLiteral("pts/42 (/dev/pts/42)"));

    PortNames::clearDeviceOverrides();
    QCOMPARE(PortNames::devicePath(1), optional<QString>(QStringLiteral("/dev/ttyS0")));
    QCOMPARE(PortNames::portNumber(QStringLiteral("/dev/pts/42")), optional<quint16>(1042));
}

// Another program's pseudo-terminal (socat, a simulator) is offered by its number while its
// other end is open, and no longer once it closed.
void TestPortNames::pseudoTerminalsInUseAreListed()
{
    QString path;
    const auto listed = [&path] {
        const QList<PortNames::SystemPort> ports = PortNames::systemPorts();
        return std::any_of(ports.cbegin(), ports.cend(), [&path](const PortNames::SystemPort &port) {
            return port.path == path && port.number == PortNames::portNumber(path);
        });
    };
    QCOMPARE(PortNames::displayNameOfPath(u"/dev/serial/by-id/usb-X"_qs), u"serial/by-id/usb-X"_qs);
    QCOMPARE(PortNames::pathAndDevice(u"/dev/pts/7"_qs), u"pts/7 (/dev/pts/7)"_qs);
    {
        PseudoTerminal terminal;
        path = terminal.slavePath();
        QVERIFY(listed());
    }
    // The kernel hands a freed number to the next pseudo-terminal made anywhere (tests running
    // beside this one make and free them all the time), so one look may rightly list it again.
    // A list that keeps a freed device lists it at every look; one look without it will do.
    for (int look = 0; look < 10; ++look) {
        if (!listed())
            return;
        QThread::msleep(20);
    }
    if (QFileInfo::exists(path))
        QSKIP("another program holds the pseudo-terminal's number");
    QFAIL(qPrintable(path + u" is listed after it was freed"_qs));
}

void TestPortNames::permissionHintNamesTheGroup()
{
    // /dev/null's group is root's on every system: the hint falls back to dialout.
    QVERIFY(PortNames::permissionHint(QStringLiteral("/dev/null")).contains(QLatin1String("\"dialout\"")));
    QVERIFY(PortNames::permissionHint(QStringLiteral("/no/such/device")).contains(QLatin1String("\"dialout\"")));
}

QTEST_GUILESS_MAIN(TestPortNames)
#include "tst_portnames.moc"
