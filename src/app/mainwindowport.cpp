// Choosing the port, the baud rate and the capture mode.
#include "mainwindow.h"

#include "capturesession.h"
#include "comport.h"
#include "errorreport.h"
#include "mousepressbutton.h"
#include "portchooserdialog.h"

#include <QAction>
#include <QMenu>
#include <QShortcut>

#include <algorithm>

void MainWindow::choosePort(const QPoint &pos)
{
    rebuildPortMenu();
    openMenuAt(m_portMenu, m_portButton, pos);
}

void MainWindow::chooseBaudRate(const QPoint &pos)
{
    openMenuAt(m_baudMenu, m_baudButton, pos);
}

void MainWindow::chooseMode(const QPoint &pos)
{
    openMenuAt(m_modeMenu, m_modeButton, pos);
}

void MainWindow::openMenuAt(QMenu *menu, QWidget *button, const QPoint &pos)
{
    updateCheckMarks();
    menu->popup(button->mapToGlobal(pos));
}

void MainWindow::createMenuShortcuts()
{
    // Window-wide keys instead of mnemonics: the captions stay as they are, and Space or
    // Enter on a focused button still does nothing.
    const struct
    {
        QKeyCombination keys;
        QPushButton *button;
        QMenu *menu;
        void (MainWindow::*choose)(const QPoint &);
    } menuKeys[] = { { Qt::ALT | Qt::Key_P, m_portButton, m_portMenu, &MainWindow::choosePort },
        { Qt::ALT | Qt::Key_B, m_baudButton, m_baudMenu, &MainWindow::chooseBaudRate },
        { Qt::ALT | Qt::Key_M, m_modeButton, m_modeMenu, &MainWindow::chooseMode } };
    for (const auto &entry : menuKeys) {
        const QKeySequence keys(entry.keys);
        auto *shortcut = new QShortcut(keys, this);
        connect(shortcut, &QShortcut::activated, this,
            [this, entry] { openMenuFromKeyboard(entry.choose, entry.menu, entry.button); });
        entry.button->setToolTip(
            QStringLiteral("%1 (%2)").arg(entry.button->toolTip(), keys.toString(QKeySequence::NativeText)));
    }
}

void MainWindow::openMenuFromKeyboard(void (MainWindow::*choose)(const QPoint &), QMenu *menu, QWidget *button)
{
    (this->*choose)(QPoint(0, button->height()));
    const QList<QAction *> entries = menu->actions();
    const auto checked
        = std::find_if(entries.cbegin(), entries.cend(), [](const QAction *entry) { return entry->isChecked(); });
    if (checked != entries.cend())
        menu->setActiveAction(*checked);
    else if (!entries.isEmpty())
        menu->setActiveAction(entries.constFirst());
}

void MainWindow::updateCheckMarks()
{
    for (QAction *entry : m_baudMenu->actions())
        entry->setChecked(entry->data().toInt() == m_port->baudRate());
    for (QAction *entry : m_portMenu->actions())
        entry->setChecked(entry->data().toUInt() == m_port->portNumber());
    for (QAction *entry : m_modeMenu->actions())
        entry->setChecked(entry->data().toInt() == int(m_session->mode()));
}

void MainWindow::rebuildPortMenu()
{
    // The entries are made again only when the devices changed, so that pressing the button
    // allocates nothing while the list stays the same (remade actions left memory behind
    // at every press in a sanitizer run of the program).
    const QList<PortMenuEntry> devices = portMenuEntries(m_listPorts());
    if (devices == m_portMenuEntries)
        return;
    m_portMenuEntries = devices;
    m_portMenu->clear();
    for (const PortMenuEntry &device : devices) {
        QAction *entry = m_portMenu->addAction(device.caption);
        entry->setData(uint(device.number));
        entry->setToolTip(device.path);
        entry->setCheckable(true);
        connect(entry, &QAction::triggered, this, [this, number = device.number] { changePort(number); });
    }
    m_portMenu->setToolTipsVisible(true);
}

bool MainWindow::openPort()
{
    if (m_port->portNumber() == 0) {
        const PortChooserDialog::Choice choice = PortChooserDialog::choose(this);
        if (!choice.number) {
            ErrorReport::show(choice.refusal);
            return false;
        }
        m_port->setPortNumber(*choice.number);
    }
    return m_port->open();
}

void MainWindow::changePort(quint16 number)
{
    reopenPortWith([this, number] { m_port->setPortNumber(number); }, m_portButton, PortNames::displayName(number));
}

void MainWindow::changeBaudRate(qint32 rate)
{
    reopenPortWith([this, rate] { m_port->setBaudRate(rate); }, m_baudButton, QString::number(rate));
}

void MainWindow::reopenPortWith(const std::function<void()> &change, QPushButton *button, const QString &caption)
{
    m_port->close();
    change();
    // A failed opening has been reported and leaves the new value set; the log and the
    // caption wait for an opening that works.
    if (!openPort())
        return;
    m_archiveAction->trigger();
    button->setText(caption);
}
