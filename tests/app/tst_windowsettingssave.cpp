// The settings file follows the window: every setting the user changes is in the file as soon as
// the change is made, by the same rules as at close, while the window's bounds wait for the close.
#include "windowfixture.h"

#include "mousepressbutton.h"
#include "vantreelapplication.h"

#include <QAction>
#include <QColorDialog>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QInputDialog>
#include <QMenu>
#include <QPushButton>
#include <QtTest>

namespace {

// Every key the program always writes, with odd spellings of the bounds that a change must not
// touch, and lines of no key of the program's.
const QByteArray HandWritten = "; written by hand\r\n"
                               "[Serial]\r\nComport=1\r\nBaudrate=9600\r\nProtocol=1\r\n"
                               "[Display]\r\nFgColor=-2147483640\r\nBgColor=15335165\r\n"
                               "Left=$BF\r\nTop = 107\r\nWidth=867\r\nHeight=638\r\n"
                               "[Internet]\r\nNTP Server=pool.ntp.org\r\n"
                               "[Notes]\r\nkept=as it is\r\n";

enum class Change {
    BaudRate,
    Mode,
    Port,
    Device,
    LineSettings,
    TextColor,
    BackgroundColor,
    Milliseconds,
    LogFile,
    TimeServer
};

void pickColor(QPushButton *button, const QColor &color)
{
    answerNextDialog(true, [color](QDialog &dialog) { static_cast<QColorDialog &>(dialog).setCurrentColor(color); });
    QTest::mouseClick(button, Qt::LeftButton);
}

void answerText(const QString &text)
{
    answerNextDialog(true, [text](QDialog &dialog) { static_cast<QInputDialog &>(dialog).setTextValue(text); });
}

QAction *namedAction(const WindowParts &parts, const char *name)
{
    auto *action = parts.window.findChild<QAction *>(QLatin1String(name));
    if (!action)
        qFatal("the window has no %s", name);
    return action;
}

// Does what the user does for each kind of change.
void make(
    Change change, WindowFixture &fixture, const PseudoTerminal &other, const QString &device, const QString &logFile)
{
    const WindowParts &parts = fixture.parts();
    switch (change) {
    case Change::BaudRate:
        fixture.chooseBaudRate(19200);
        break;
    case Change::Mode:
        fixture.chooseMode(CaptureMode::Binary);
        break;
    case Change::Port:
        fixture.choosePort(WindowFixture::portOf(other));
        break;
    case Change::Device:
        QTest::mousePress(parts.portButton, Qt::LeftButton);
        parts.portMenu->close();
        answerText(device);
        namedAction(parts, "otherPortAction")->trigger();
        break;
    case Change::LineSettings:
        answerNextDialog(true,
            [](QDialog &dialog) { dialog.findChild<QComboBox *>(QStringLiteral("stopBits"))->setCurrentIndex(2); });
        namedAction(parts, "lineSettingsAction")->trigger();
        break;
    case Change::TextColor:
        pickColor(parts.textColorButton, QColor(255, 0, 0));
        break;
    case Change::BackgroundColor:
        pickColor(parts.backgroundColorButton, QColor(0, 0, 255));
        break;
    case Change::Milliseconds:
        namedAction(parts, "millisecondsAction")->trigger();
        break;
    case Change::LogFile:
        answerNextDialog(true, [logFile](QDialog &dialog) { typeFileName(dialog, logFile); });
        namedAction(parts, "logToFileAction")->trigger();
        break;
    case Change::TimeServer:
        answerText(QStringLiteral("time.example.net"));
        QTest::mousePress(parts.syncButton, Qt::RightButton);
        break;
    }
}

} // namespace

Q_DECLARE_METATYPE(Change)

class TestWindowSettingsSave : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void changeIsInTheFileAtOnce_data()
    {
        // The file right after the change is the one written by hand with `line` made `becomes`;
        // <port> and <folder> stand for the other port's number and the working folder.
        QTest::addColumn<Change>("change");
        QTest::addColumn<QByteArray>("line");
        QTest::addColumn<QByteArray>("becomes");

        QTest::newRow("baud rate") << Change::BaudRate << QByteArray("Baudrate=9600\r\n")
                                   << QByteArray("Baudrate=19200\r\n");
        QTest::newRow("mode") << Change::Mode << QByteArray("Protocol=1\r\n") << QByteArray("Protocol=2\r\n");
        QTest::newRow("port") << Change::Port << QByteArray("Comport=1\r\n") << QByteArray("Comport=<port>\r\n");
        QTest::newRow("device") << Change::Device << QByteArray("Protocol=1\r\n")
                                << QByteArray("Protocol=1\r\nDevice=<folder>/board\r\n");
        QTest::newRow("line settings") << Change::LineSettings << QByteArray("Protocol=1\r\n")
                                       << QByteArray("Protocol=1\r\nStopBits=2\r\n");
        QTest::newRow("text colour") << Change::TextColor << QByteArray("FgColor=-2147483640\r\n")
                                     << QByteArray("FgColor=255\r\n");
        QTest::newRow("background colour")
            << Change::BackgroundColor << QByteArray("BgColor=15335165\r\n") << QByteArray("BgColor=16711680\r\n");
        QTest::newRow("milliseconds") << Change::Milliseconds << QByteArray("Height=638\r\n")
                                      << QByteArray("Height=638\r\nMilliseconds=1\r\n");
        QTest::newRow("log file") << Change::LogFile << QByteArray("kept=as it is\r\n")
                                  << QByteArray("kept=as it is\r\n[Log]\r\nFile=<folder>/rows.log\r\n");
        QTest::newRow("time server") << Change::TimeServer << QByteArray("NTP Server=pool.ntp.org\r\n")
                                     << QByteArray("NTP Server=time.example.net\r\n");
    }

    void changeIsInTheFileAtOnce()
    {
        QFETCH(Change, change);
        QFETCH(QByteArray, line);
        QFETCH(QByteArray, becomes);

        WindowFixture fixture;
        PseudoTerminal other;
        const QString device = fixture.folder() + QStringLiteral("/board");
        QVERIFY(QFile::link(other.slavePath(), device));
        const QString logFile = fixture.folder() + QStringLiteral("/rows.log");
        fixture.writeSettings(HandWritten);
        MainWindow &window = fixture.start();
        // Moved: bounds the file does not hold, which only the close may write.
        window.move(30, 40);

        make(change, fixture, other, device, logFile);
        QVERIFY2(fixture.errors.isEmpty(), qPrintable(fixture.errors.join(u'\n')));
        QByteArray expected = HandWritten;
        expected.replace(line,
            QByteArray(becomes)
                .replace("<port>", QByteArray::number(WindowFixture::portOf(other)))
                .replace("<folder>", fixture.folder().toLocal8Bit()));
        QVERIFY(expected != HandWritten);
        // Read at once, without letting the window run: the change was written by its own handler.
        QCOMPARE(fixture.settingsBytes(), expected);

        fixture.closeWindow();
        QVERIFY2(fixture.errors.isEmpty(), qPrintable(fixture.errors.join(u'\n')));
        QCOMPARE(fixture.settingsBytes(), expected.replace("Left=$BF\r\nTop = 107\r\n", "Left=30\r\nTop=40\r\n"));
    }

    // A file without the bounds gains none before the close: a change adds only what it must.
    void fileWithoutBoundsGainsThemAtCloseOnly()
    {
        WindowFixture fixture;
        MainWindow &window = fixture.start();
        window.move(30, 40);
        fixture.chooseBaudRate(19200);
        QCOMPARE(fixture.settingsBytes(),
            QByteArray("[Serial]\r\nComport=1\r\nBaudrate=19200\r\nProtocol=1\r\n"
                       "[Display]\r\nFgColor=-2147483640\r\nBgColor=15335165\r\n"
                       "[Internet]\r\nNTP Server=pool.ntp.org\r\n"));
        fixture.closeWindow();
        QCOMPARE(fixture.settingsBytes(),
            QByteArray("[Serial]\r\nComport=1\r\nBaudrate=19200\r\nProtocol=1\r\n"
                       "[Display]\r\nFgColor=-2147483640\r\nBgColor=15335165\r\n"
                       "Left=30\r\nTop=40\r\nWidth=867\r\nHeight=638\r\n"
                       "[Internet]\r\nNTP Server=pool.ntp.org\r\n"));
    }

    // A file marked read-only is the user's: no change writes it, and nobody is told.
    void readOnlyFileIsLeftAloneAtEveryChange()
    {
        WindowFixture fixture;
        fixture.writeSettings(HandWritten);
        QVERIFY(QFile::setPermissions(fixture.settingsPath(), QFile::ReadOwner | QFile::ReadGroup));
        fixture.start();
        fixture.chooseBaudRate(19200);
        fixture.chooseMode(CaptureMode::Binary);
        QCOMPARE(fixture.settingsBytes(), HandWritten);
        fixture.closeWindow();
        QCOMPARE(fixture.settingsBytes(), HandWritten);
        QVERIFY2(fixture.errors.isEmpty(), qPrintable(fixture.errors.join(u'\n')));
    }
};

int main(int argc, char *argv[])
{
    VantreelApplication app(argc, argv);
    TestWindowSettingsSave test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_windowsettingssave.moc"
