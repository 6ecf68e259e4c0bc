// Device captions cut to fit the port button, measured in the application's font.
#include "devicecaption.h"
#include "dialogtitle.h"

#include <QApplication>
#include <QDialog>
#include <QFontMetrics>
#include <QtTest>

using namespace Qt::StringLiterals;

// Widths come from measuring text in the current font and not from pixel constants, so the
// expectations hold whichever font the machine has.
class TestDeviceCaption : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // The room is given as the text that just fills it; `start` and `end` are what the cut
    // caption must begin and end with.
    void cutInTheMiddle_data()
    {
        QTest::addColumn<QString>("caption");
        QTest::addColumn<QString>("room");
        QTest::addColumn<QString>("start");
        QTest::addColumn<QString>("end");
        QTest::addColumn<bool>("cut");
        QTest::newRow("a short name stays whole")
            << u"ttyUSB0"_s << u"ttyUSB0"_s << u"ttyUSB0"_s << u"ttyUSB0"_s << false;
        QTest::newRow("a path keeps its device name and its first folder")
            << u"serial/by-id/usb-A"_s << u"serial/\u2026/usb-A"_s << u"serial/"_s << u"\u2026/usb-A"_s << true;
        // The room is two characters wider than the expected result, too little for a folder name.
        // The empty start matches anything, so the end alone decides.
        QTest::newRow("a path cut to the name alone")
            << u"/tmp/folder/pts/3"_s << u"\u2026/3xx"_s << u""_s << u"\u2026/3"_s << true;
        // How many characters fit depends on the font, so one is checked at each end. Starting
        // with "u" also shows that "serial/" was dropped before the name was cut.
        QTest::newRow("a name too long on its own keeps both its ends")
            << u"serial/by-id/usb-FTDI_FT232R_USB_UART_A50285BI-if00-port0"_s << u"usb-FTDI_port0"_s << u"u"_s << u"0"_s
            << true;
        QTest::newRow("a long name without folders")
            << u"COM_a_very_long_device_name_7"_s << u"COM_name_7"_s << u"C"_s << u"7"_s << true;
    }
    void cutInTheMiddle()
    {
        QFETCH(QString, caption);
        QFETCH(QString, room);
        QFETCH(QString, start);
        QFETCH(QString, end);
        QFETCH(bool, cut);
        const QFontMetrics metrics(QApplication::font());
        const int width = metrics.horizontalAdvance(room);
        const QString shown = DeviceCaption::elided(caption, metrics, width);
        // A caption exactly as wide as the room still fits, as the uncut "ttyUSB0" row needs.
        QVERIFY2(metrics.horizontalAdvance(shown) <= width, qPrintable(shown));
        QVERIFY2(shown.startsWith(start), qPrintable(shown));
        QVERIFY2(shown.endsWith(end), qPrintable(shown));
        // None of the captions contains an ellipsis itself, so finding one means the text was cut.
        QCOMPARE(shown.contains(QChar(0x2026)), cut);
        if (!cut)
            QCOMPARE(shown, caption);
    }

    // A dialog made narrow by its contents still shows its title whole.
    void titlesAreNotCut()
    {
        QDialog dialog;
        dialog.setWindowTitle(u"A title rather longer than the dialog's one small control"_s);
        // Far less than the title needs, so the check below passes only if keepWhole raises the
        // minimum.
        dialog.setMinimumWidth(40);
        DialogTitle::keepWhole(dialog);
        QFont titleFont = QApplication::font();
        titleFont.setBold(true);
        // Bold text is usually wider than regular, and the strict comparison asks for more than
        // the bare text width.
        QVERIFY(dialog.minimumWidth() > QFontMetrics(titleFont).horizontalAdvance(dialog.windowTitle()));
        dialog.show();
        QVERIFY(dialog.width() >= dialog.minimumWidth());
        // Wider dialogs keep their width.
        QDialog wide;
        wide.setWindowTitle(u"Baud"_s);
        wide.setMinimumWidth(2000);
        DialogTitle::keepWhole(wide);
        // The short title needs far less than 2000, so an unchanged value shows that keepWhole
        // does not lower a minimum already large enough.
        QCOMPARE(wide.minimumWidth(), 2000);
    }
};

// QTEST_MAIN creates the QApplication that the dialogs and QApplication::font() rely on.
QTEST_MAIN(TestDeviceCaption)
#include "tst_devicecaption.moc"
