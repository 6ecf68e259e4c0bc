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
#include "portreconnector.h"

#include <QAction>
#include <QInputDialog>
#include <QMenu>
#include <QShortcut>

#include <algorithm>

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

namespace {

constexpr QKeyCombination PortMenuKey = Qt::ALT | Qt::Key_P;

QString withShortcut(const QString &text, QKeyCombination keys)
{
    return QStringLiteral("%1 (%2)").arg(text, QKeySequence(keys).toString(QKeySequence::NativeText));
}

} // namespace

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
    } menuKeys[] = { { PortMenuKey, m_portButton, m_portMenu, &MainWindow::choosePort },
        { Qt::ALT | Qt::Key_B, m_baudButton, m_baudMenu, &MainWindow::chooseBaudRate },
        { Qt::ALT | Qt::Key_M, m_modeButton, m_modeMenu, &MainWindow::chooseMode } };
    for (const auto &entry : menuKeys) {
        const QKeySequence keys(entry.keys);
        auto *shortcut = new QShortcut(keys, this);
        connect(shortcut, &QShortcut::activated, this,
            [this, entry] { openMenuFromKeyboard(entry.choose, entry.menu, entry.button); });
        if (entry.button != m_portButton) // its tooltip tells more, see updatePortToolTip()
            entry.button->setToolTip(withShortcut(entry.button->toolTip(), entry.keys));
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
    for (QAction *entry : m_portMenu->actions()) {
        const QVariant data = entry->data();
        entry->setChecked(data.typeId() == QMetaType::QString
                ? data.toString() == m_port->devicePath()
                : m_port->devicePath().isEmpty() && data.isValid() && data.toUInt() == m_port->portNumber());
    }
    for (QAction *entry : m_modeMenu->actions())
        entry->setChecked(entry->data().toInt() == int(m_session->mode()));
}

void MainWindow::rebuildPortMenu()
{
    // The entries are made again only when the devices changed, so that pressing the button
    // allocates nothing while the list stays the same (remade actions left memory behind
    // at every press in a sanitizer run of the program).
    const QList<PortNames::SystemPort> ports = m_listPorts();
    QStringList paths;
    for (const PortNames::SystemPort &port : ports)
        paths.append(port.path);
    const QList<PortMenuEntry> devices = portMenuEntries(ports, DeviceHolders().find(paths));
    if (devices == m_portMenuEntries)
        return;
    m_portMenuEntries = devices;
    m_portMenu->clear();
    for (const PortMenuEntry &device : devices) {
        QAction *entry = m_portMenu->addAction(device.caption);
        entry->setToolTip(device.toolTip);
        entry->setCheckable(true);
        if (device.number != 0) {
            entry->setData(uint(device.number));
            connect(entry, &QAction::triggered, this, [this, number = device.number] { changePort(number); });
        } else {
            // A name without a number (a by-id link) is opened by its path.
            entry->setData(device.path);
            connect(entry, &QAction::triggered, this, [this, path = device.path] { changeDevice(path); });
        }
    }
    m_portMenu->addSeparator();
    QAction *other = m_portMenu->addAction(FixedText::Window::otherPort.toString());
    other->setObjectName(QStringLiteral("otherPortAction"));
    connect(other, &QAction::triggered, this, &MainWindow::askForDevicePath);
    m_portMenu->setToolTipsVisible(true);
}

bool MainWindow::openPort()
{
    if (m_port->portNumber() == 0 && m_port->devicePath().isEmpty()) {
        const PortChooserDialog::Choice choice = PortChooserDialog::choose(this);
        if (!choice.number) {
            ErrorReport::show(choice.refusal);
            return false;
        }
        m_port->setPortNumber(*choice.number);
        saveChangedSettings();
    }
    if (!m_port->open())
        return false;
    m_reconnector->noteOpenedDevice();
    return true;
}

void MainWindow::changePort(quint16 number)
{
    // A device path set before would win over the number: choosing a number clears it.
    if (!m_port->devicePath().isEmpty())
        m_keepsDeviceKey = true;
    reopenPortWith(
        [this, number] {
            m_port->setDevicePath({});
            m_port->setPortNumber(number);
        },
        m_portButton, PortNames::displayName(number));
}

void MainWindow::changeDevice(const QString &path)
{
    m_keepsDeviceKey = true;
    reopenPortWith([this, path] { m_port->setDevicePath(path); }, m_portButton, PortNames::displayNameOfPath(path));
}

void MainWindow::askForDevicePath()
{
    QInputDialog input(this);
    input.setObjectName(QStringLiteral("otherPortDialog"));
    input.setWindowTitle(FixedText::Window::otherPortTitle.toString());
    input.setLabelText(FixedText::Window::otherPortPrompt.toString());
    input.setTextValue(m_port->devicePath().isEmpty() ? PortNames::devicePath(m_port->portNumber()).value_or(QString())
                                                      : m_port->devicePath());
    if (input.exec() != QDialog::Accepted)
        return;
    const QString typed = input.textValue().trimmed();
    if (typed.isEmpty())
        return;
    // A path the port table has a number for is kept as that number, as the menu's entries are.
    if (const std::optional<quint16> number = PortNames::typedPortNumber(typed))
        changePort(*number);
    else
        changeDevice(typed);
}

QString MainWindow::portCaption() const
{
    return m_port->devicePath().isEmpty() ? PortNames::displayName(m_port->portNumber())
                                          : PortNames::displayNameOfPath(m_port->devicePath());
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
    // The state first: it is what a user hovering over a failed or lost port looks for.
    m_portButton->setToolTip(
        QStringLiteral("%1\n%2\n%3 %4")
            .arg(connectionStateText(), withShortcut(tr("Serial port: press to choose another"), PortMenuKey),
                QString::number(m_port->baudRate()), m_port->lineSettings().shortText()));
}

void MainWindow::reopenPortWith(const std::function<void()> &change, QPushButton *button, const QString &caption)
{
    // The user's choice wins over a lost port's return.
    m_reconnector->stop();
    m_port->close();
    change();
    saveChangedSettings();
    // A failed opening has been reported and leaves the new value set; the log and the
    // caption wait for an opening that works.
    const bool opened = openPort();
    updatePortState();
    if (!opened)
        return;
    m_archiveAction->trigger();
    if (button)
        button->setText(caption);
}
