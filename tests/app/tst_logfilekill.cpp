// The real program, killed with SIGKILL while it logs to a file: every line sent more than a
// second before the kill is in the file, in order, byte for byte.
#include "pseudoterminal.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

using namespace Qt::StringLiterals;

namespace {

QByteArray readFile(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// The Data of each line of the log file; a line that is not "Timestamp TAB Data CR LF" is
// given as "<bad line: ...>", so the comparison shows it.
QList<QByteArray> dataOfLines(const QByteArray &file)
{
    QList<QByteArray> data;
    qsizetype start = 0;
    while (start < file.size()) {
        const qsizetype end = file.indexOf("\r\n", start);
        const QByteArray line = file.mid(start, end < 0 ? -1 : end - start);
        const qsizetype tab = line.indexOf('\t');
        if (end < 0 || tab <= 0 || line.indexOf('\t', tab + 1) >= 0 || line.contains('\n'))
            data << "<bad line: " + line + ">";
        else
            data << line.mid(tab + 1);
        start = end < 0 ? file.size() : end + 2;
    }
    return data;
}

QList<QByteArray> numbered(const QByteArray &prefix, int count)
{
    QList<QByteArray> lines;
    for (int i = 0; i < count; ++i)
        lines << prefix + QByteArray::number(i) + " [" + QByteArray(i % 40, '*') + "]~";
    return lines;
}

QByteArray joined(const QList<QByteArray> &lines)
{
    QByteArray bytes;
    for (const QByteArray &line : lines)
        bytes += line + "\r\n";
    return bytes;
}

// Waits, bounded, until the file's lines are `count` or more.
bool waitForLines(const QString &path, qsizetype count)
{
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < 60000) {
        if (dataOfLines(readFile(path)).size() >= count)
            return true;
        QTest::qWait(50);
    }
    return false;
}

} // namespace

class TestLogFileKill : public QObject
{
    Q_OBJECT

private slots:
    void linesOlderThanASecondSurviveTheKill()
    {
        PseudoTerminal pty;
        QVERIFY(pty.isValid());
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const QString logPath = dir.filePath(u"line.log"_s);
        QFile settings(dir.filePath(u"Vantreel.ini"_s));
        QVERIFY(settings.open(QIODevice::WriteOnly));
        settings.write("[Serial]\r\nComport=" + QByteArray::number(1000 + pty.slaveIndex())
            + "\r\n[Log]\r\nFile=" + logPath.toLocal8Bit() + "\r\n");
        settings.close();

        QProcess program;
        program.setWorkingDirectory(dir.path());
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(u"QT_QPA_PLATFORM"_s, u"offscreen"_s);
        program.setProcessEnvironment(environment);
        program.setProcessChannelMode(QProcess::ForwardedChannels);
        program.start(QStringLiteral(VANTREEL_PROGRAM), {});
        QVERIFY2(program.waitForStarted(), qPrintable(program.errorString()));

        // Written before the port opens, they wait in the pseudo-terminal.
        const QList<QByteArray> first = numbered("first ", 50);
        QVERIFY(pty.write(joined(first)));
        QVERIFY2(waitForLines(logPath, first.size()), readFile(logPath).right(200).constData());
        QCOMPARE(dataOfLines(readFile(logPath)), first);

        const QList<QByteArray> second = numbered("second ", 200);
        QVERIFY(pty.write(joined(second)));
        QTest::qWait(1500);
        // Sent just before the kill: the file may hold these or not, but only in order.
        const QList<QByteArray> last = numbered("last ", 20);
        QVERIFY(pty.write(joined(last)));
        QCOMPARE(program.state(), QProcess::Running);
        program.kill(); // SIGKILL: nothing of the program runs after this
        QVERIFY(program.waitForFinished());
        QCOMPARE(program.exitStatus(), QProcess::CrashExit);

        const QList<QByteArray> logged = dataOfLines(readFile(logPath));
        const QList<QByteArray> sure = first + second;
        QVERIFY2(logged.size() >= sure.size(), qPrintable(u"%1 lines logged"_s.arg(logged.size())));
        QCOMPARE(logged.first(sure.size()), sure);
        QCOMPARE(logged.sliced(sure.size()), last.first(logged.size() - sure.size()));
    }
};

QTEST_GUILESS_MAIN(TestLogFileKill)
#include "tst_logfilekill.moc"
