// Logging to a file under the real window, on a pseudo-terminal: the menu, the setting, and
// that the file holds what Export writes.
#include "windowfixture.h"

#include "capturesession.h"
#include "fakelinestatesource.h"
#include "rowmodel.h"
#include "smalldisk.h"
#include "vantreelapplication.h"

#include <QAction>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QTabWidget>
#include <QtTest>

using namespace Qt::StringLiterals;

namespace {

// An unopenable file yields a marker text instead of empty bytes, so it cannot pass for a file
// that exists but is empty.
QByteArray readFile(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<unreadable>");
}

// A failed check in here returns from this helper only: the calling test is marked as failed but
// runs on.
void writeFile(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    QCOMPARE(file.write(bytes), bytes.size());
}

// The port number is taken from the fixture's pseudo-terminal, so the window opens the line the
// test writes to. The path is put in the local 8-bit encoding, the same form in which the tests
// look for it in the settings file afterwards.
QByteArray settingsWithLog(const WindowFixture &fixture, const QString &logPath)
{
    return "[Serial]\r\nComport=" + QByteArray::number(WindowFixture::portOf(fixture.pty))
        + "\r\n[Log]\r\nFile=" + logPath.toLocal8Bit() + "\r\n";
}

// The lookup goes by object name and gives null when nothing carries it. The callers use the
// result without a check.
QAction *logToFileAction(const WindowParts &parts)
{
    return parts.window.findChild<QAction *>(u"logToFileAction"_s);
}

} // namespace

// Runs the application's window on a pseudo-terminal and follows the rows it logs to a file. The
// log path comes in through the settings file, or through the menu action and its file dialog; the
// tests then send rows and compare the log with an export or with the row model. Log contents are
// read only after closeWindow(), so that rows still pending or still open have been written.
// Errors shown by the window are collected in fixture.errors, where both their text and their
// number matter.
class TestWindowLogFile : public QObject
{
    Q_OBJECT

private slots:
    void fileHoldsWhatExportWrites()
    {
        WindowFixture fixture;
        const QString logPath = QDir(fixture.folder()).filePath(u"line.log"_s);
        // These bytes must still head the log at the end, which shows that logging from the
        // settings file appends.
        const QByteArray earlier = "an earlier run's row\r\n";
        writeFile(logPath, earlier);
        fixture.writeSettings(settingsWithLog(fixture, logPath));
        fixture.start();
        const WindowParts &parts = fixture.parts();
        QVERIFY(logToFileAction(parts)->isChecked());
        QVERIFY(parts.logMenu->actions().contains(logToFileAction(parts)));
        auto lines = std::make_shared<FakeLines>();
        // The counters are filled in, not left out, because the change made further down writes
        // through s.counters.
        lines->set(LineSnapshot { false, false, false, false, LineSnapshot::Counters {} });
        // Must come before the baud rate change: it is the re-opening there that takes up the new
        // factory.
        parts.port->setLineStateSourceFactory(FakeLines::factory(lines));
        fixture.chooseBaudRate(9600); // re-opened on the fake lines

        QVERIFY(fixture.pty.write("old one\r\nold two\n"));
        QVERIFY(fixture.waitForRows(2));
        // Moves the two old rows to a page of their own. The current log starts again from zero,
        // hence the wait for one row below, while the log file carries on.
        QTest::mouseClick(parts.clearCloseButton, Qt::LeftButton);
        QCOMPARE(parts.pages->count(), 2);

        // The escape byte checks that the log and the export write a control character in the same
        // way.
        QVERIFY(fixture.pty.write("new\x1B\n"));
        QVERIFY(fixture.waitForRows(1));
        // The level and its counter move together, as one change of CTS. It makes a row of its
        // own, so with "new" there are two closed rows.
        lines->change([](LineSnapshot &s) {
            s.cts = true;
            ++s.counters->cts;
        });
        QTRY_COMPARE(parts.session->closedRowCount(), 2);
        // With no line end this row stays open, at index 2 behind the two closed ones. It must
        // reach both the export and the log all the same.
        QVERIFY(fixture.pty.write("open"));
        QTRY_COMPARE(fixture.dataTexts().value(2), u"open"_s);

        const QString current = QDir(fixture.folder()).filePath(u"current.log"_s);
        fixture.exportTo(current);
        parts.pages->setCurrentIndex(1);
        const QString archived = QDir(fixture.folder()).filePath(u"archived.log"_s);
        fixture.exportTo(archived);
        fixture.closeWindow();

        QVERIFY(fixture.errors.isEmpty());
        QVERIFY(readFile(current).contains("<< CTS STATE CHANGE >>\r\n"));
        QVERIFY(readFile(current).endsWith("\topen\r\n"));
        // The log is in order of arrival: the earlier run, then the rows now on the archived page,
        // then the current ones. The exports were made in the opposite order, which does not
        // matter here.
        QCOMPARE(readFile(logPath), earlier + readFile(archived) + readFile(current));
        // The user changed nothing: the key stays as the file had it.
        QVERIFY(fixture.settingsBytes().contains("[Log]\r\nFile=" + logPath.toLocal8Bit() + "\r\n"));
    }

    // The key column has three cases. Null expects no [Log] section; empty but not null expects
    // the File key without a value; anything else stands for the chosen path, which is unknown
    // until the fixture has its folder.
    void menuTurnsLoggingOnAndOff_data()
    {
        QTest::addColumn<bool>("accept"); // the file dialog
        QTest::addColumn<bool>("stopAgain");
        QTest::addColumn<QByteArray>("key"); // null: not written at all

        QTest::newRow("cancelled") << false << false << QByteArray();
        QTest::newRow("chosen") << true << false << QByteArray("chosen");
        QTest::newRow("chosen, then stopped") << true << true << QByteArray("");
    }
    void menuTurnsLoggingOnAndOff()
    {
        QFETCH(bool, accept);
        QFETCH(bool, stopAgain);
        QFETCH(QByteArray, key);

        WindowFixture fixture;
        fixture.start();
        const WindowParts &parts = fixture.parts();
        QAction *action = logToFileAction(parts);
        QVERIFY(action->isCheckable());
        QVERIFY(!action->isChecked());
        QCOMPARE(action->text(), u"Log to File..."_s);
        // Appending never replaces a file: the dialog has nothing to confirm.
        QVERIFY(
            parts.window.findChild<QFileDialog *>(u"logFileDialog"_s)->testOption(QFileDialog::DontConfirmOverwrite));

        QVERIFY(fixture.pty.write("before\n"));
        QVERIFY(fixture.waitForRows(1));
        const QString logPath = QDir(fixture.folder()).filePath(u"chosen.log"_s);
        // The answer is set up before the trigger, since the checks right after it expect the
        // dialog to be over already.
        answerNextDialog(accept, [logPath](QDialog &dialog) { typeFileName(dialog, logPath); });
        action->trigger();
        // Triggering a checkable action flips its mark by itself, so after a cancelled dialog the
        // window has to take the mark back.
        QCOMPARE(action->isChecked(), accept);
        QCOMPARE(QFile::exists(logPath), accept);

        QVERIFY(fixture.pty.write("while on\n"));
        QVERIFY(fixture.waitForRows(2));
        if (stopAgain) {
            // No dialog answer is set up this time: stopping is expected to ask nothing.
            action->trigger();
            QVERIFY(!action->isChecked());
        }
        QVERIFY(fixture.pty.write("at the end\n"));
        QVERIFY(fixture.waitForRows(3));
        fixture.closeWindow();

        QVERIFY(fixture.errors.isEmpty());
        QByteArray logged;
        // The last row is included. Stopped after "while on", the file holds rows 0 and 1; left
        // on, it holds rows 0 to 2. Either way it starts with "before", so choosing a file also
        // logs the rows already there.
        parts.rows().appendLines(logged, 0, stopAgain ? 1 : 2, "\r\n");
        if (accept)
            QCOMPARE(readFile(logPath), logged);
        const QByteArray settings = fixture.settingsBytes();
        if (key.isNull())
            QVERIFY2(!settings.contains("[Log]"), settings.constData());
        else
            QVERIFY2(settings.endsWith("[Log]\r\nFile=" + (key.isEmpty() ? key : logPath.toLocal8Bit()) + "\r\n"),
                settings.constData());
    }

    // Export would replace the log file and leave the log going into a removed file.
    void exportOntoTheLogFileIsRefused()
    {
        WindowFixture fixture;
        const QString logPath = QDir(fixture.folder()).filePath(u"line.log"_s);
        // A second name for the same file: comparing path texts alone would not notice that the
        // export targets the log.
        const QString linkPath = QDir(fixture.folder()).filePath(u"line-link.log"_s);
        fixture.writeSettings(settingsWithLog(fixture, logPath));
        fixture.start();
        QVERIFY(QFile::link(logPath, linkPath));
        QVERIFY(fixture.pty.write("before\n"));
        QVERIFY(fixture.waitForRows(1));

        fixture.answerNextMessageBox(QMessageBox::Yes); // replace it, says the user
        fixture.exportTo(linkPath);
        // The message names the path the user picked, the link, and not the file behind it.
        QCOMPARE(fixture.errors,
            QStringList {
                u"Cannot create file %1: rows are being logged to it."_s.arg(QFileInfo(linkPath).absoluteFilePath()) });
        // Had the export replaced its target, a regular file would now stand in place of the link.
        QVERIFY(QFileInfo(linkPath).isSymLink());
        QVERIFY(fixture.pty.write("after\n"));
        QVERIFY(fixture.waitForRows(2));
        fixture.closeWindow();
        QCOMPARE(readFile(logPath).count('\n'), 2); // both rows reached the one log file
        QVERIFY(readFile(logPath).endsWith("\tafter\r\n"));
    }

    void failureReportedOnceAndCaptureGoesOn_data()
    {
        QTest::addColumn<int>("place"); // 0 a missing folder, 1 a full disk, 2 a read-only disk

        QTest::newRow("missing folder") << 0;
        QTest::newRow("full disk") << 1;
        QTest::newRow("read-only disk") << 2;
    }
    // A missing folder and a read-only disk fail while the window starts; the full disk lets the
    // file be opened and fails later, as rows are written. All three must end alike: logging off,
    // one message, no row lost.
    void failureReportedOnceAndCaptureGoesOn()
    {
        QFETCH(int, place);

        WindowFixture fixture;
        std::unique_ptr<SmallDisk> disk;
        QString logPath = QDir(fixture.folder()).filePath(u"no/such/folder/line.log"_s);
        if (place > 0) {
            disk = std::make_unique<SmallDisk>(64);
            if (!disk->isValid())
                QSKIP("cannot mount a small disk here (needs root)");
            logPath = QDir(disk->path()).filePath(u"line.log"_s);
            if (place == 2)
                QVERIFY(disk->makeReadOnly());
        }
        fixture.writeSettings(settingsWithLog(fixture, logPath));
        fixture.start();
        const WindowParts &parts = fixture.parts();
        // Only the full disk gets past opening, so only there is the action still checked after
        // the start.
        QCOMPARE(logToFileAction(parts)->isChecked(), place == 1);

        // Far more than the disk holds, a row at a time, each given time to be written.
        const QByteArray row = QByteArray(1000, 'x') + '\n';
        for (int i = 1; i <= 100; ++i) {
            QVERIFY(fixture.pty.write(row));
            QVERIFY(fixture.waitForRows(i));
        }
        // The timer's tick finds the disk full.
        QTRY_VERIFY(!logToFileAction(parts)->isChecked());
        // A hundred rows came in, yet the failure is told once. The count is taken again after
        // closing, which must not add a second message.
        QCOMPARE(fixture.errors.size(), 1);
        QVERIFY2(fixture.errors.constFirst().startsWith(u"Cannot write to log file "_s + logPath + u": "_s),
            qPrintable(fixture.errors.constFirst()));
        QVERIFY(fixture.errors.constFirst().endsWith(u'.'));
        fixture.closeWindow();
        QCOMPARE(fixture.errors.size(), 1);
        QCOMPARE(parts.rows().storedRowCount(), 100);
    }
};

// Written out because the window needs a VantreelApplication, where QTEST_MAIN would create a
// plain QApplication.
int main(int argc, char *argv[])
{
    VantreelApplication app(argc, argv);
    TestWindowLogFile test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_windowlogfile.moc"
