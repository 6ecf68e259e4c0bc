#include "recordingclocksetter.h"
#include "sntpclient.h"
#include "socketerror.h"

#include <QDeadlineTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTest>
#include <QUdpSocket>

#include <chrono>

#include <unistd.h>

using namespace std::chrono;
using namespace std::chrono_literals;

// The client against a real NTP server: chronyd serving on 127.0.0.1 from a private
// configuration and folder, with -x so that it never touches this machine's clock.
class TestSntpChrony : public QObject
{
    Q_OBJECT

private slots:
    void synchronisesWithChrony();
};

void TestSntpChrony::synchronisesWithChrony()
{
    // CTest names the chronyd that tools/deps.sh --test unpacked without installing its package.
    const QString chronyd = qEnvironmentVariable("VANTREEL_CHRONYD", QStringLiteral("/usr/sbin/chronyd"));
    if (!QFileInfo(chronyd).isExecutable())
        QSKIP(qPrintable(chronyd + QStringLiteral(" is missing: run tools/deps.sh --test and configure again")));
    if (geteuid() != 0)
        QSKIP("chronyd needs root to start, even with -x");

    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    quint16 port = 0;
    {
        QUdpSocket probe;
        QVERIFY(probe.bind(QHostAddress::LocalHost, 0));
        port = probe.localPort();
    }
    QFile config(dir.filePath(QStringLiteral("chrony.conf")));
    QVERIFY(config.open(QIODevice::WriteOnly));
    config.write(QStringLiteral("port %1\n"
                                "bindaddress 127.0.0.1\n"
                                "allow 127.0.0.1\n"
                                "local stratum 8\n"
                                "driftfile %2\n"
                                "pidfile %3\n"
                                "cmdport 0\n"
                                "bindcmdaddress /\n")
                     .arg(port)
                     .arg(dir.filePath(QStringLiteral("chrony.drift")), dir.filePath(QStringLiteral("chronyd.pid")))
                     .toUtf8());
    config.close();

    QProcess server;
    server.setProcessChannelMode(QProcess::MergedChannels);
    // -x: never touch the clock; -d: stay in the foreground; -u root: the files are ours.
    server.start(chronyd,
        { QStringLiteral("-x"), QStringLiteral("-d"), QStringLiteral("-u"), QStringLiteral("root"),
            QStringLiteral("-f"), config.fileName() });
    const auto stopServer = qScopeGuard([&server] {
        server.terminate();
        if (!server.waitForFinished(3000)) {
            server.kill();
            server.waitForFinished(3000);
        }
    });
    // Present and run as root, chronyd must serve: a missing library or a bad option is a failure.
    QVERIFY2(
        server.waitForStarted(3000), qPrintable(QStringLiteral("chronyd did not start: %1").arg(server.errorString())));

    RecordingClockSetter setter;
    SntpClient client(setter);
    client.setHost(QStringLiteral("127.0.0.1"));
    client.setPort(port);
    client.setTimeout(500ms);

    // chronyd needs a moment before it listens; until then the port is unreachable.
    bool synchronised = false;
    QString lastError;
    const QDeadlineTimer deadline(30s);
    while (!synchronised && !deadline.hasExpired() && server.state() == QProcess::Running) {
        try {
            synchronised = client.syncTime();
        } catch (const SocketError &error) {
            lastError = error.message();
            QTest::qWait(100);
        }
    }
    QVERIFY2(server.state() == QProcess::Running,
        qPrintable(QStringLiteral("chronyd could not run: %1").arg(QString::fromLocal8Bit(server.readAll()))));

    QVERIFY2(synchronised, qPrintable(lastError));
    QCOMPARE(setter.calls.size(), 1);
    // chronyd serves this machine's own clock, so the offset is about zero.
    const auto offset = setter.calls.first() - system_clock::now();
    QVERIFY2(offset < 1s && offset > -1s, qPrintable(QString::number(duration_cast<milliseconds>(offset).count())));
}

QTEST_GUILESS_MAIN(TestSntpChrony)
#include "tst_sntpchrony.moc"
