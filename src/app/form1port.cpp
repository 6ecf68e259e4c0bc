// Choosing the port, the baud rate and the capture mode.
#include "form1.h"

#include "capturesession.h"
#include "errorreport.h"
#include "mousepressbutton.h"
#include "portchooserdialog.h"
#include "portmenuentries.h"
#include "portnames.h"

#include <QAction>
#include <QMenu>

#include <algorithm>

void Form1::openMenuAt(QMenu *menu, QWidget *button, const QPoint &pos)
{
    updateCheckMarks();
    menu->popup(button->mapToGlobal(pos));
}

void Form1::updateCheckMarks()
{
    for (QAction *entry : PopupMenuBaudrate->actions())
        entry->setChecked(entry->data().toInt() == ApdComPort1->baudRate());
    for (QAction *entry : PopupMenuComport->actions())
        entry->setChecked(entry->data().toUInt() == ApdComPort1->portNumber());
    Text1->setChecked(m_session->mode() == CaptureMode::Text);
    Binary1->setChecked(m_session->mode() == CaptureMode::Binary);
}

void Form1::ButtonComportMouseDown(Qt::MouseButton, const QPoint &pos)
{
    rebuildPortMenu();
    openMenuAt(PopupMenuComport, ButtonComport, pos);
}

void Form1::ButtonBaudrateMouseDown(Qt::MouseButton, const QPoint &pos)
{
    openMenuAt(PopupMenuBaudrate, ButtonBaudrate, pos);
}

void Form1::ButtonProtocolMouseDown(Qt::MouseButton, const QPoint &pos)
{
    openMenuAt(PopupMenuProtocol, ButtonProtocol, pos);
}

void Form1::rebuildPortMenu()
{
    // The entries are made again only when the devices changed, so that pressing the button
    // allocates nothing while the list stays the same (remade actions left memory behind
    // at every press in a sanitizer run of the program).
    const QList<PortMenuEntry> devices = portMenuEntries(m_listPorts());
    if (devices == m_portMenuEntries)
        return;
    m_portMenuEntries = devices;
    PopupMenuComport->clear();
    for (const PortMenuEntry &device : devices) {
        QAction *entry = PopupMenuComport->addAction(device.caption);
        entry->setData(uint(device.number));
        entry->setToolTip(device.path);
        entry->setCheckable(true);
        connect(entry, &QAction::triggered, this, [this, entry] { ComPortChangeExecute(entry); });
    }
    PopupMenuComport->setToolTipsVisible(true);
}

bool Form1::openPort()
{
    if (ApdComPort1->portNumber() == 0) {
        const PortChooserDialog::Choice choice = PortChooserDialog::choose(this);
        if (!choice.number) {
            ErrorReport::show(choice.refusal);
            return false;
        }
        ApdComPort1->setPortNumber(*choice.number);
    }
    return ApdComPort1->open();
}

void Form1::BaudRateChangeExecute(QAction *Sender)
{
    const int rate = Sender->data().toInt();
    ApdComPort1->close();
    ApdComPort1->setBaudRate(rate);
    // A failed opening has been reported; the log and the caption wait for one that works.
    if (!openPort())
        return;
    NewPage->trigger();
    ButtonBaudrate->setText(QString::number(rate));
}

void Form1::ComPortChangeExecute(QAction *Sender)
{
    const auto number = quint16(Sender->data().toUInt() & 0xFFFFu);
    ApdComPort1->close();
    ApdComPort1->setPortNumber(number);
    if (!openPort())
        return;
    NewPage->trigger();
    ButtonComport->setText(PortNames::displayName(number));
}

void Form1::ProtocolClick(QAction *Sender)
{
    m_session->setMode(CaptureMode(Sender->data().toInt()));
    ButtonProtocol->setText(Sender->text());
}
