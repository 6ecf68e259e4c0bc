#pragma once

#include <QDeadlineTimer>
#include <QFile>
#include <QProcess>
#include <QSaveFile>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>

#include <chrono>
#include <memory>
#include <thread>
#include <utility>

// A serial server the tests did not write, run in the foreground as a child on 127.0.0.1 and
// serving one pseudo-terminal: Debian's ser2net with a configuration of its own (never the
// package's, which serves the console), or pyserial's RFC 2217 server (rfc2217server.py). Both
// get the modem-lines shim preloaded; setInputLines() plays CTS, DSR, RI and DCD through it.
class SerialServerProcess
{
public:
    enum class Kind { Ser2NetRaw, Ser2NetRfc2217, Pyserial };
    static constexpr int Ser2NetRawBaud = 57600; // the raw accepter's fixed rate

    SerialServerProcess(Kind kind, QString device)
        : m_kind(kind)
        , m_device(std::move(device))
    {
        setInputLines(0);
    }
    ~SerialServerProcess() { stop(); }
    Q_DISABLE_COPY_MOVE(SerialServerProcess)

    static QString ser2net() { return QStringLiteral(VANTREEL_SER2NET); }
    static QString python() { return QStringLiteral(VANTREEL_PYTHON3); }
    // Why the kind cannot run here, or nothing.
    static std::optional<QString> missing(Kind kind)
    {
        if (kind != Kind::Pyserial)
            return ser2net().isEmpty()
                ? std::optional<QString>(QStringLiteral("ser2net is not installed (tools/deps.sh --test)"))
                : std::nullopt;
        if (python().isEmpty()
            || QProcess::execute(python(), { QStringLiteral("-c"), QStringLiteral("import serial.rfc2217") }) != 0)
            return QStringLiteral("pyserial is not installed (python3-serial)");
        return std::nullopt;
    }

    // Starts the server (again, on the same TCP port after a stop); false when it did not come up.
    bool start()
    {
        m_process = std::make_unique<QProcess>();
        m_process->setProcessChannelMode(QProcess::ForwardedErrorChannel);
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("LD_PRELOAD"), QStringLiteral(VANTREEL_MODEM_SHIM));
        environment.insert(QStringLiteral("VANTREEL_MODEM_LINES"), linesFile());
        m_process->setProcessEnvironment(environment);
        if (m_kind == Kind::Pyserial) {
            m_process->start(python(), { QStringLiteral(VANTREEL_PYSERIAL_SERVER), m_device });
            if (!m_process->waitForReadyRead(10000))
                return false;
            m_port = quint16(m_process->readLine().trimmed().toUInt());
            return m_port != 0;
        }
        if (m_port == 0)
            m_port = freePort();
        // ser2net is only ever started on a configuration of its own: its default one serves
        // /dev/ttyS0.
        if (!writeConfiguration())
            return false;
        m_process->setStandardOutputFile(QProcess::nullDevice());
        // -n -d: foreground, messages to stdout; -u: no UUCP lock files; -P: a pid file of its own.
        m_process->start(ser2net(),
            { QStringLiteral("-n"), QStringLiteral("-d"), QStringLiteral("-u"), QStringLiteral("-P"),
                m_dir.filePath(QStringLiteral("ser2net.pid")), QStringLiteral("-c"),
                m_dir.filePath(QStringLiteral("ser2net.yaml")) });
        return m_process->waitForStarted(5000) && waitListening();
    }
    void stop()
    {
        if (!m_process)
            return;
        if (m_kind == Kind::Pyserial)
            m_process->closeWriteChannel();
        else
            m_process->terminate();
        if (!m_process->waitForFinished(5000)) {
            m_process->kill();
            m_process->waitForFinished(5000);
        }
        m_process.reset();
    }
    quint16 port() const { return m_port; }
    QString address() const
    {
        const char *scheme = m_kind == Kind::Ser2NetRaw ? "socket" : "rfc2217";
        return QStringLiteral("%1://127.0.0.1:%2").arg(QLatin1StringView(scheme)).arg(m_port);
    }
    // TIOCM_CTS, TIOCM_DSR, TIOCM_RNG and TIOCM_CAR bits.
    void setInputLines(int bits)
    {
        QSaveFile file(linesFile());
        file.open(QIODevice::WriteOnly);
        file.write(QByteArray::number(bits, 16));
        file.commit();
    }
    // pyserial only: a NOTIFY-LINESTATE with these bits.
    void sendLineState(int bits)
    {
        m_process->write("linestate " + QByteArray::number(bits, 16) + '\n');
        m_process->waitForBytesWritten(1000);
    }

private:
    QString linesFile() const { return m_dir.filePath(QStringLiteral("modem-lines")); }
    static quint16 freePort()
    {
        QTcpServer probe;
        probe.listen(QHostAddress::LocalHost, 0);
        return probe.serverPort();
    }
    bool writeConfiguration() const
    {
        QFile file(m_dir.filePath(QStringLiteral("ser2net.yaml")));
        if (!m_dir.isValid() || !file.open(QIODevice::WriteOnly))
            return false;
        const QString accepter
            = m_kind == Kind::Ser2NetRaw ? QStringLiteral("tcp") : QStringLiteral("telnet(rfc2217),tcp");
        const QString settings = m_kind == Kind::Ser2NetRaw ? QStringLiteral("%1n81,local").arg(Ser2NetRawBaud)
                                                            : QStringLiteral("9600n81");
        const qint64 written = file.write(QStringLiteral("connection: &port\n"
                                                         "  accepter: %1,127.0.0.1,%2\n"
                                                         "  connector: serialdev,%3,%4\n")
                                              .arg(accepter)
                                              .arg(m_port)
                                              .arg(m_device, settings)
                                              .toUtf8());
        return written > 0 && file.flush();
    }
    // ser2net tells nothing when it listens: a connection that gets through does (and the
    // device is opened and closed again for it).
    bool waitListening() const
    {
        const QDeadlineTimer deadline(std::chrono::seconds(10));
        while (!deadline.hasExpired() && m_process->state() == QProcess::Running) {
            QTcpSocket probe;
            probe.connectToHost(QHostAddress::LocalHost, m_port);
            if (probe.waitForConnected(1000)) {
                probe.abort();
                return true;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return false;
    }

    Kind m_kind;
    QString m_device;
    QTemporaryDir m_dir;
    std::unique_ptr<QProcess> m_process;
    quint16 m_port = 0;
};
