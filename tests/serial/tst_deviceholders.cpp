#include "deviceholders.h"
#include "deviceholdingprocess.h"
#include "pseudoterminal.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <fcntl.h>
#include <unistd.h>

using namespace Qt::StringLiterals;

namespace {

// A /proc of our own: processes with a name and open files, as links in <pid>/fd.
struct FakeProc
{
    QTemporaryDir dir;
    QString root = dir.filePath(u"proc"_s);

    bool addProcess(const QString &pid, const QByteArray &name, const QStringList &openFiles)
    {
        const QString folder = root + u'/' + pid;
        QFile comm(folder + u"/comm"_s);
        if (!QDir().mkpath(folder + u"/fd"_s) || !comm.open(QIODevice::WriteOnly) || comm.write(name + '\n') <= 0)
            return false;
        for (qsizetype fd = 0; fd < openFiles.size(); ++fd)
            if (!QFile::link(openFiles.at(fd), folder + u"/fd/"_s + QString::number(fd)))
                return false;
        return true;
    }
    // A stand-in for a device node: the scan compares paths only.
    QString addDevice(const QString &name)
    {
        QDir().mkpath(dir.filePath(u"dev"_s));
        QFile node(dir.filePath(u"dev/"_s + name));
        node.open(QIODevice::WriteOnly);
        return node.fileName();
    }
};

} // namespace

class TestDeviceHolders : public QObject
{
    Q_OBJECT

private slots:
    // One pass finds the holder of each device asked for, by any name of the device, and
    // leaves out our own process and what no process holds.
    void holdersAreFoundInProc()
    {
        FakeProc proc;
        const QString usb = proc.addDevice(u"ttyUSB0"_s);
        const QString acm = proc.addDevice(u"ttyACM0"_s);
        const QString ownOnly = proc.addDevice(u"ttyACM1"_s);
        const QString free = proc.addDevice(u"ttyUSB1"_s);
        const QString byIdLink = proc.dir.filePath(u"usb-FTDI_A10K-if00-port0"_s);
        QVERIFY(QFile::link(usb, byIdLink));
        const QString ownPid = QString::number(QCoreApplication::applicationPid());
        QVERIFY(proc.addProcess(u"4242"_s, "bash", { u"/dev/pts/0"_s, usb, u"socket:[8812]"_s }));
        QVERIFY(proc.addProcess(ownPid, "tst_deviceholders", { acm, ownOnly }));
        QVERIFY(proc.addProcess(u"5120"_s, "simulator", { acm }));
        QVERIFY(QDir().mkpath(proc.root + u"/77"_s)); // a process whose files cannot be seen
        QVERIFY(QFile::link(proc.root + u'/' + ownPid, proc.root + u"/self"_s));

        const QHash<QString, DeviceHolder> holders
            = DeviceHolders(proc.root).find({ usb, byIdLink, acm, ownOnly, free, proc.dir.filePath(u"gone"_s) });
        const QHash<QString, DeviceHolder> expected { { usb, { 4242, u"bash"_s } }, { byIdLink, { 4242, u"bash"_s } },
            { acm, { 5120, u"simulator"_s } } };
        QCOMPARE(holders, expected);
        QVERIFY(!DeviceHolders(proc.root).holderOf(ownOnly));
    }

    // The real /proc: another process holding a pseudo-terminal is named; our own hold is not.
    void anotherProcessHoldingAPseudoTerminal()
    {
        PseudoTerminal pty;
        QVERIFY(pty.isValid());
        const int ownHold = ::open(QFile::encodeName(pty.slavePath()).constData(), O_RDWR | O_NOCTTY | O_CLOEXEC);
        QVERIFY(ownHold >= 0);
        const DeviceHolders holders;
        QVERIFY(!holders.holderOf(pty.slavePath()));

        DeviceHoldingProcess other(pty.slavePath());
        QVERIFY(other.waitUntilHolding());
        const std::optional<DeviceHolder> holder = holders.holderOf(pty.slavePath());
        QVERIFY(holder);
        QCOMPARE(holder->pid, other.pid());
        QCOMPARE(holder->name, u"sleep"_s);

        other.release();
        QVERIFY(!holders.holderOf(pty.slavePath()));
        ::close(ownHold);
    }
};

QTEST_GUILESS_MAIN(TestDeviceHolders)
#include "tst_deviceholders.moc"
