// Choosing the port, the baud rate and the capture mode.
#include "form1.h"

#include "capturesession.h"
#include "mousepressbutton.h"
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
        entry->setChecked(entry->data().toInt() == ApdComPort1->baud());
    for (QAction *entry : PopupMenuComport->actions())
        entry->setChecked(entry->data().toUInt() == ApdComPort1->comNumber());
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
    PopupMenuComport->clear();
    for (const PortMenuEntry &device : portMenuEntries(PortNames::systemPorts())) {
        QAction *entry = PopupMenuComport->addAction(device.caption);
        entry->setData(uint(device.number));
        entry->setToolTip(device.path);
        entry->setCheckable(true);
        connect(entry, &QAction::triggered, this, [this, entry] { ComPortChangeExecute(entry); });
    }
    PopupMenuComport->setToolTipsVisible(true);
}

void Form1::BaudRateChangeExecute(QAction *Sender)
{
    const int rate = Sender->data().toInt();
    ApdComPort1->setOpen(false);
    ApdComPort1->setBaud(rate);
    ApdComPort1->setOpen(true);
    armTriggerIfStillUnarmed();
    NewPage->trigger();
    ButtonBaudrate->setText(QString::number(rate));
}

void Form1::ComPortChangeExecute(QAction *Sender)
{
    const auto number = quint16(Sender->data().toUInt() & 0xFFFFu);
    ApdComPort1->setOpen(false);
    ApdComPort1->setComNumber(number);
    ApdComPort1->setOpen(true);
    armTriggerIfStillUnarmed();
    NewPage->trigger();
    ButtonComport->setText(PortNames::displayName(number));
}

void Form1::ProtocolClick(QAction *Sender)
{
    m_session->setMode(CaptureMode(Sender->data().toInt()));
    ButtonProtocol->setText(Sender->text());
}
