// Choosing the port, the baud rate and the capture mode.
#include "mainwindow.h"

#include "capturesession.h"
#include "comport.h"
#include "errorreport.h"
#include "fixedtexts.h"
#include "linesettingsdialog.h"
#include "linesettingskeys.h"
#include "mousepressbutton.h"
#include "portchooserdialog.h"

#include <QAction>
#include <QInputDialog>
#include <QMenu>

#include <limits>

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

void MainWindow::updateCheckMarks()
{
    bool rateListed = false;
    for (QAction *entry : m_baudMenu->actions()) {
        const bool inUse = entry->data().isValid() && entry->data().toInt() == m_port->baudRate();
        entry->setChecked(inUse);
        rateListed = rateListed || inUse;
    }
    // A rate the menu does not list is shown on "Other...".
    m_otherBaudAction->setChecked(!rateListed);
    m_otherBaudAction->setText(rateListed ? FixedText::Window::otherBaudRate.toString()
                                          : FixedText::Window::otherBaudRateInUse.toString().arg(m_port->baudRate()));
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

void MainWindow::askBaudRate()
{
    bool ok = false;
    // Any rate: the driver decides whether it works.
    const int rate = QInputDialog::getInt(this, FixedText::Window::baudRateTitle.toString(),
        FixedText::Window::baudRatePrompt.toString(), m_port->baudRate(), std::numeric_limits<int>::min(),
        std::numeric_limits<int>::max(), 1, &ok);
    if (ok)
        changeBaudRate(rate);
}

void MainWindow::changeLineSettings()
{
    const LineSettings before = m_port->lineSettings();
    const std::optional<LineSettings> chosen = LineSettingsDialog::ask(before, this);
    if (!chosen)
        return;
    m_lineKeys = lineKeysAfterChange(m_lineKeys, before, *chosen);
    reopenPortWith([this, &chosen] { m_port->setLineSettings(*chosen); }, nullptr, {});
}

void MainWindow::updatePortToolTip()
{
    m_portButton->setToolTip(QStringLiteral("%1\n%2 %3")
                                 .arg(tr("Serial port: press to choose another"), QString::number(m_port->baudRate()),
                                     m_port->lineSettings().shortText()));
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
    if (button)
        button->setText(caption);
    updatePortToolTip();
}
