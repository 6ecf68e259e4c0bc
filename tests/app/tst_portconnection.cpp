// One port's life without a window, over real pseudo-terminals: opening and its failures, the
// re-open sequence, a lost port's state, the chooser, and which of its keys are written.
#include "comport.h"
#include "fixedtexts.h"
#include "portconnection.h"
#include "portnames.h"
#include "portreconnector.h"
#include "pseudoterminal.h"

#include <QDir>
#include <QFile>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>

using namespace Qt::StringLiterals;

namespace {

// The port number that reaches the pseudo-terminal.
quint16 portOf(const PseudoTerminal &pty)
{
    return quint16(1000 + pty.slaveIndex());
}

// What the connection told, in the order it told it.
struct SignalLog
{
    explicit SignalLog(PortConnection &connection)
    {
        QObject::connect(
            &connection, &PortConnection::settingsChanged, &connection, [this] { events << u"settings"_s; });
        QObject::connect(&connection, &PortConnection::stateChanged, &connection, [this] { events << u"state"_s; });
        QObject::connect(
            &connection, &PortConnection::reopenedWithNewSettings, &connection, [this] { events << u"reopened"_s; });
        QObject::connect(&connection, &PortConnection::failed, &connection, [this](const QString &message) {
            events << u"failed"_s;
            failures << message;
        });
    }
    QStringList events;
    QStringList failures;
};

// What the user does to the port between reading the settings and writing them.
enum class Change { Nothing, BaudRate, OtherPortNumber, OtherDevicePath, MissingDevicePath, StopBits, SameLine };

} // namespace

Q_DECLARE_METATYPE(Change)
Q_DECLARE_METATYPE(Settings)

class TestPortConnection : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void opensAndTellsWhyNot()
    {
        PortConnection connection;
        SignalLog log(connection);
        Settings settings;
        settings.device = m_dir.filePath(u"gone"_s);
        connection.applySettings(settings);
        QVERIFY(!connection.open());
        QCOMPARE(log.failures.size(), 1);
        const QString failure = log.failures.constFirst();
        QVERIFY2(failure.startsWith(u"Serial port "_s) && failure.contains(*settings.device), qPrintable(failure));
        QCOMPARE(connection.state(), PortConnection::State::Closed);
        QCOMPARE(connection.stateText(), u"Closed: "_s + failure);
        QCOMPARE(log.events.constLast(), u"state"_s);

        // The next opening that works clears the failure.
        QVERIFY(connection.changeDevicePath(m_pty.slavePath()));
        QCOMPARE(connection.state(), PortConnection::State::Open);
        QCOMPARE(connection.stateText(), u"Open"_s);
        QCOMPARE(log.failures.size(), 1);
        QCOMPARE(connection.caption(), PortNames::displayNameOfPath(m_pty.slavePath()));
    }

    // Stop waiting, close, change, open, report: the settings are due before the opening, the
    // state follows it, and only an opening that worked tells of the new settings. A failed
    // opening is told before the state that shows it, and leaves the new value set.
    void reopenSequence_data()
    {
        QTest::addColumn<Change>("change");
        QTest::addColumn<QStringList>("told");
        const QStringList reopened { u"settings"_s, u"state"_s, u"reopened"_s };
        QTest::newRow("another rate") << Change::BaudRate << reopened;
        QTest::newRow("other line settings") << Change::StopBits << reopened;
        QTest::newRow("the line settings in effect") << Change::SameLine << reopened;
        QTest::newRow("a device that is missing")
            << Change::MissingDevicePath << QStringList { u"settings"_s, u"failed"_s, u"state"_s, u"state"_s };
    }
    void reopenSequence()
    {
        QFETCH(Change, change);
        QFETCH(QStringList, told);
        PortConnection connection;
        Settings settings;
        QVERIFY(openOnPty(connection, settings));
        SignalLog log(connection);
        apply(connection, change);
        QCOMPARE(log.events, told);
        if (change == Change::MissingDevicePath) {
            QVERIFY(log.failures.constFirst().contains(missingPath()));
            QCOMPARE(connection.port().devicePath(), missingPath());
            QCOMPARE(connection.state(), PortConnection::State::Closed);
            return;
        }
        QVERIFY(connection.port().isOpen());
        QCOMPARE(connection.port().portNumber(), portOf(m_pty));
        QCOMPARE(connection.port().baudRate(), change == Change::BaudRate ? 115200 : 9600);
        QCOMPARE(connection.port().lineSettings().stopBits,
            change == Change::StopBits ? LineSettings::StopBits::Two : LineSettings::StopBits::One);

        // The same device, open again.
        QSignalSpy received(&connection.port(), &ComPort::bytesAvailable);
        QVERIFY(m_pty.write("after\n"));
        QTRY_VERIFY(!received.isEmpty());
    }

    // The device goes and comes back behind the same link; the state tells each step.
    void lostPortIsWaitedForAndComesBack()
    {
        const QString folder = m_dir.filePath(u"by-id"_s);
        QVERIFY(QDir().mkpath(folder));
        const QString link = folder + u"/usb-Board_1234-if00"_s;
        auto device = std::make_unique<PseudoTerminal>();
        QVERIFY(QFile::link(device->slavePath(), link));
        PortConnection connection;
        Settings settings;
        settings.device = link;
        connection.applySettings(settings);
        QVERIFY(connection.open());
        QSignalSpy stateChanges(&connection, &PortConnection::stateChanged);

        QVERIFY(QFile::remove(link));
        device->closeMaster();
        QTRY_COMPARE(connection.state(), PortConnection::State::Waiting);
        QCOMPARE(connection.stateText(), u"Lost: the device hung up; waiting for %1 to come back"_s.arg(link));
        QVERIFY(!stateChanges.isEmpty());

        stateChanges.clear();
        device = std::make_unique<PseudoTerminal>();
        QVERIFY(QFile::link(device->slavePath(), link));
        QTRY_COMPARE(connection.state(), PortConnection::State::Open);
        QCOMPARE(connection.stateText(), u"Open"_s);
        QVERIFY(!stateChanges.isEmpty());
        QVERIFY(!connection.reconnector().isWaiting());
        connection.close();
        QVERIFY(QFile::remove(link));
    }

    void lostPseudoTerminalIsNotWaitedFor()
    {
        auto pty = std::make_unique<PseudoTerminal>();
        PortConnection connection;
        Settings settings;
        settings.device = pty->slavePath();
        connection.applySettings(settings);
        QVERIFY(connection.open());
        pty->closeMaster();
        QTRY_VERIFY(connection.reconnector().isPseudoTerminalGone());
        QCOMPARE(connection.state(), PortConnection::State::Closed);
        QCOMPARE(connection.stateText(),
            FixedText::Port::pseudoTerminalGone.toString().arg(PortNames::displayNameOfPath(*settings.device)));
    }

    // Port number 0 and no device path: the chooser is asked; its refusal is told.
    void chooserAnswersForPortZero_data()
    {
        QTest::addColumn<bool>("chooses");
        QTest::addColumn<bool>("hasDevicePath");
        QTest::newRow("a port chosen") << true << false;
        QTest::newRow("refused") << false << false;
        QTest::newRow("a device path needs no choice") << false << true;
    }
    void chooserAnswersForPortZero()
    {
        QFETCH(bool, chooses);
        QFETCH(bool, hasDevicePath);
        PortConnection connection;
        int asked = 0;
        connection.setChooser([&] {
            ++asked;
            return chooses ? PortConnection::PortChoice { portOf(m_pty), {} }
                           : PortConnection::PortChoice { std::nullopt, u"No port for you"_s };
        });
        Settings settings;
        settings.comport = 0;
        if (hasDevicePath)
            settings.device = m_pty.slavePath();
        connection.applySettings(settings);
        SignalLog log(connection);
        const bool opened = connection.open();
        QCOMPARE(asked, hasDevicePath ? 0 : 1);
        QCOMPARE(opened, chooses || hasDevicePath);
        QCOMPARE(connection.port().portNumber(), chooses ? portOf(m_pty) : quint16(0));
        // A chosen port is a changed key: the settings are due at once.
        QCOMPARE(log.events.contains(u"settings"_s), chooses);
        QCOMPARE(log.failures, opened ? QStringList() : QStringList { u"No port for you"_s });
        Settings written;
        connection.writeSettings(written);
        QCOMPARE(written.comport, connection.port().portNumber());
    }

    // A key other than the port number and rate is written only when the file had it or the
    // user changed it.
    void keptKeys_data()
    {
        QTest::addColumn<Settings>("read");
        QTest::addColumn<Change>("change");
        QTest::addColumn<Settings>("written");

        Settings onPort;
        onPort.comport = portOf(m_pty);
        const auto with = [&onPort](const auto &edit) {
            Settings settings = onPort;
            edit(settings);
            return settings;
        };
        const QString device = m_pty.slavePath();
        const QString other = m_other.slavePath();

        QTest::newRow("no keys, nothing changed") << onPort << Change::Nothing << onPort;
        QTest::newRow("a rate change adds no key")
            << onPort << Change::BaudRate << with([](Settings &s) { s.baudrate = 115200; });
        QTest::newRow("Device from the file") << with([&](Settings &s) { s.device = device; }) << Change::Nothing
                                              << with([&](Settings &s) { s.device = device; });
        QTest::newRow("a device chosen") << onPort << Change::OtherDevicePath
                                         << with([&](Settings &s) { s.device = other; });
        QTest::newRow("a number chosen over a device empties Device")
            << with([&](Settings &s) { s.device = device; }) << Change::OtherPortNumber << with([&](Settings &s) {
                   s.comport = portOf(m_other);
                   s.device = QString();
               });
        QTest::newRow("a number chosen without a device adds no Device")
            << onPort << Change::OtherPortNumber << with([&](Settings &s) { s.comport = portOf(m_other); });
        QTest::newRow("a changed line key alone")
            << onPort << Change::StopBits << with([](Settings &s) { s.line.stopBits = u"2"_s; });
        QTest::newRow("line settings chosen as they were add no key") << onPort << Change::SameLine << onPort;
        QTest::newRow("line keys from the file stay beside a changed one")
            << with([](Settings &s) { s.line.dataBits = 8; }) << Change::StopBits << with([](Settings &s) {
                   s.line.dataBits = 8;
                   s.line.stopBits = u"2"_s;
               });
        QTest::newRow("Reconnect from the file")
            << with([](Settings &s) { s.reconnect = false; }) << Change::BaudRate << with([](Settings &s) {
                   s.reconnect = false;
                   s.baudrate = 115200;
               });
    }
    void keptKeys()
    {
        QFETCH(Settings, read);
        QFETCH(Change, change);
        QFETCH(Settings, written);
        PortConnection connection;
        connection.applySettings(read);
        QVERIFY(connection.open());
        apply(connection, change);
        QVERIFY(connection.port().isOpen());
        Settings actual;
        connection.writeSettings(actual);
        QCOMPARE(actual.comport, written.comport);
        QCOMPARE(actual.baudrate, written.baudrate);
        QVERIFY2(actual.device == written.device, qPrintable(actual.device.value_or(u"(none)"_s)));
        QVERIFY(actual.line == written.line);
        QVERIFY(actual.reconnect == written.reconnect);
        QVERIFY(actual == written);
    }

    // A network address as the device: a malformed one is told and changes nothing; a server's
    // port opens, shows as its address, and is waited for when the server goes.
    void networkAddresses()
    {
        PortConnection connection;
        Settings settings;
        QVERIFY(openOnPty(connection, settings));
        SignalLog log(connection);
        const QString malformed = u"rfc2217://bench-pi"_s;
        QVERIFY(!connection.changeDevicePath(malformed));
        QCOMPARE(log.events, QStringList { u"failed"_s });
        QCOMPARE(log.failures.constFirst(),
            FixedText::Port::badAddress.toString().arg(malformed, FixedText::Port::addressNoPort.toString()));
        QVERIFY(connection.port().devicePath().isEmpty());
        QVERIFY(connection.port().isOpen());

        QTcpServer server;
        QVERIFY(server.listen(QHostAddress::LocalHost));
        const QString address = u"socket://127.0.0.1:%1"_s.arg(server.serverPort());
        QVERIFY(connection.changeDevicePath(address));
        // Not waited for: it counts as open while it connects, and says so.
        QCOMPARE(connection.state(), PortConnection::State::Open);
        QCOMPARE(connection.stateText(), FixedText::Port::connecting.toString().arg(address));
        QCOMPARE(connection.caption(), address);
        QTRY_COMPARE(connection.stateText(), u"Open"_s);
        QTRY_VERIFY(server.hasPendingConnections());
        QStringList states;
        connect(&connection, &PortConnection::stateChanged, this,
            [&states, &connection] { states << connection.stateText(); });
        std::unique_ptr<QTcpSocket> client(server.nextPendingConnection());
        client->abort();
        const QString lost = u"Lost: %1; waiting for %2 to come back"_s.arg(
            FixedText::Port::serverClosed.toString().arg(u"127.0.0.1:%1"_s.arg(server.serverPort())), address);
        // The server still listens: the port is open again right after.
        QTRY_COMPARE(states, (QStringList { lost, u"Open"_s }));
        QVERIFY(connection.port().isOpen());
    }

    // The network ports chosen last are kept for the menu, newest first, each once, and reach
    // the file only once one was chosen.
    void recentNetworkPorts()
    {
        PortConnection connection;
        Settings settings;
        QVERIFY(openOnPty(connection, settings));
        Settings written = settings;
        connection.writeSettings(written);
        QVERIFY(!written.networkPorts);
        QVERIFY(connection.changeDevicePath(m_pty.slavePath())); // a local device is not one
        QVERIFY(connection.recentNetworkPorts().isEmpty());

        // Nothing listens there: chosen all the same, and told as a failure later.
        QStringList chosen; // newest first
        for (int i = 1; i <= PortConnection::RecentNetworkPortCount + 1; ++i) {
            const QString address = u"socket://127.0.0.1:%1"_s.arg(i);
            connection.changeDevicePath(address);
            chosen.prepend(address);
        }
        connection.changeDevicePath(chosen.at(2)); // again: to the front, not twice
        const QStringList expected { chosen.at(2), chosen.at(0), chosen.at(1), chosen.at(3), chosen.at(4) };
        QCOMPARE(connection.recentNetworkPorts(), expected);
        connection.writeSettings(written);
        QCOMPARE(written.networkPorts, std::optional<QString>(expected.join(u' ')));

        // Read back, as a later start does.
        PortConnection later;
        later.applySettings(written);
        QCOMPARE(later.recentNetworkPorts(), expected);
    }

    // A server that takes the connection and never answers: the opening is not waited for, and
    // its failure is told and shown as a failed opening's, once the time for an answer is up.
    void networkFailureIsToldLater()
    {
        QTcpServer server;
        QVERIFY(server.listen(QHostAddress::LocalHost));
        const QString address = u"rfc2217://127.0.0.1:%1"_s.arg(server.serverPort());
        PortConnection connection;
        Settings settings;
        settings.device = address;
        connection.applySettings(settings);
        SignalLog log(connection);
        QVERIFY(connection.open());
        QCOMPARE(connection.stateText(), FixedText::Port::connecting.toString().arg(address));
        QVERIFY(log.failures.isEmpty());
        QTRY_COMPARE_WITH_TIMEOUT(log.failures.size(), 1, 10000);
        QCOMPARE(log.failures.constFirst(),
            FixedText::Port::cannotOpen.toString().arg(address, FixedText::Port::serverNoComPort.toString()));
        QCOMPARE(connection.state(), PortConnection::State::Closed);
        QCOMPARE(connection.stateText(), u"Closed: "_s + log.failures.constFirst());
        QCOMPARE(log.events.constLast(), u"state"_s);
        QVERIFY(!connection.reconnector().isWaiting());
    }

private:
    QString missingPath() const { return m_dir.filePath(u"missing"_s); }

    // Takes `settings` with this test's pty as the port, and opens it.
    bool openOnPty(PortConnection &connection, Settings &settings) const
    {
        settings.comport = portOf(m_pty);
        connection.applySettings(settings);
        return connection.open();
    }

    void apply(PortConnection &connection, Change change)
    {
        LineSettings line = connection.port().lineSettings();
        switch (change) {
        case Change::Nothing:
            return;
        case Change::BaudRate:
            QVERIFY(connection.changeBaudRate(115200));
            return;
        case Change::OtherPortNumber:
            QVERIFY(connection.changePortNumber(portOf(m_other)));
            return;
        case Change::OtherDevicePath:
            QVERIFY(connection.changeDevicePath(m_other.slavePath()));
            return;
        case Change::MissingDevicePath:
            QVERIFY(!connection.changeDevicePath(missingPath()));
            return;
        case Change::StopBits:
            // A pseudo-terminal keeps no parity, but two stop bits.
            line.stopBits = LineSettings::StopBits::Two;
            break;
        case Change::SameLine:
            break;
        }
        QVERIFY(connection.changeLineSettings(line));
    }

    QTemporaryDir m_dir;
    PseudoTerminal m_pty;
    PseudoTerminal m_other;
};

QTEST_GUILESS_MAIN(TestPortConnection)
#include "tst_portconnection.moc"
