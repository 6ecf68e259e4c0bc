// The list's font and colours, and the time server button.
#include "form1.h"

#include "loglistview.h"
#include "sntpclient.h"
#include "tcolor.h"

#include <QColorDialog>
#include <QFontDialog>
#include <QInputDialog>
#include <QLineEdit>
#include <QMessageBox>

void Form1::ButtonFontClick()
{
    // One dialog object serves every click, so it is set to the list's font each time; otherwise
    // it would open on the choice left from before.
    FontDialog1->setCurrentFont(ListView->font());
    FontDialog1->exec();
    // On Cancel the dialog still holds the list's own font, so nothing changes.
    ListView->setFont(FontDialog1->result() == QDialog::Accepted ? FontDialog1->selectedFont() : ListView->font());
}

void Form1::ButtonFGColorClick()
{
    // On Cancel the stored integer stays untouched, without a round trip through QColor.
    ColorDialog1->setCurrentColor(TColor::toColor(m_listTextColor, palette()));
    if (ColorDialog1->exec() == QDialog::Accepted)
        setListTextColor(TColor::fromColor(ColorDialog1->selectedColor()));
}

void Form1::ButtonBGColorClick()
{
    ColorDialog1->setCurrentColor(TColor::toColor(m_listBackgroundColor, palette()));
    if (ColorDialog1->exec() == QDialog::Accepted)
        setListBackgroundColor(TColor::fromColor(ColorDialog1->selectedColor()));
}

void Form1::ButtonSyncMouseDown(Qt::MouseButton button, const QPoint &)
{
    if (button == Qt::LeftButton) {
        // Success is confirmed here; a false result brings up no box from this handler.
        if (IdSNTP1->syncTime()) {
            QMessageBox box(QMessageBox::NoIcon, QStringLiteral("Vantreel"),
                            QStringLiteral("Time synchronized succesfully"), QMessageBox::Ok, this);
            box.exec();
        }
        return;
    }
    if (button != Qt::RightButton)
        return;
    QInputDialog input(this);
    input.setWindowTitle(QStringLiteral("NTP Server"));
    input.setLabelText(QStringLiteral("Please enter a valid address of a NTP server"));
    input.setTextValue(IdSNTP1->host());
    // QInputDialog has no setting for a maximum length or a selection, so its line edit is looked
    // up among the children.
    if (auto *edit = input.findChild<QLineEdit *>()) {
        edit->setMaxLength(255);
        edit->selectAll();
    }
    // Just the client gets the new host here; it reaches the settings file when WriteSettings()
    // asks the client for it.
    if (input.exec() == QDialog::Accepted)
        IdSNTP1->setHost(input.textValue());
}
