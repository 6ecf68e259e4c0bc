/*
 * Lets the user pick a serial port and its baud rate from two buttons with menus, and shows the
 * connection's state on the port button. A press or a shortcut leads to choosePort() or
 * chooseBaudRate(), which refresh the menu and pop it up. The entry chosen, or the dialog behind
 * it, ends in a change method that asks the PortConnection to reopen. In the other direction, the
 * connection's stateChanged() leads to showState(), which sets the icon and the tooltip; the
 * captions are set by showSettings() and by changes that worked.
 */
#include "portcontrols.h"

#include "comport.h"
#include "deviceholders.h"
#include "dialogtitle.h"
#include "fixedtexts.h"
#include "linesettingsdialog.h"
#include "menubutton.h"
#include "mousepressbutton.h"
#include "networkaddress.h"
#include "portbutton.h"
#include "portconnection.h"

#include <QAction>
#include <QInputDialog>
#include <QLineEdit>
#include <QMenu>
#include <QStyle>

#include <algorithm>
#include <limits>
#include <utility>

namespace {

constexpr int BaudRates[]
    = { 2400, 4800, 9600, 19200, 38400, 57600, 115200, 230400, 460800, 921600, 1000000, 2000000, 3000000 };

// "usb-FTDI_FT232R_USB_UART_A50285BI-if00-port0" under /dev/serial/by-id/.
constexpr int ByIdNameLength = 64;

constexpr QKeyCombination PortMenuKey = Qt::ALT | Qt::Key_P;
constexpr QKeyCombination BaudMenuKey = Qt::ALT | Qt::Key_B;

MousePressButton *namedButton(const QString &caption, const QString &name, QWidget *parent)
{
    auto *button = new MousePressButton(caption, parent);
    button->setObjectName(name);
    return button;
}

QMenu *namedMenu(const QString &name, QWidget *parent)
{
    auto *menu = new QMenu(parent);
    menu->setObjectName(name);
    return menu;
}

} // namespace

// The panel is the Qt parent of this object and of both buttons, so they go with it. The
// connection is held by reference and has to stay alive as long as the controls use it. The lister
// is kept and called anew at each opening of the port menu.
PortControls::PortControls(PortConnection &connection, PortLister listPorts, QWidget *panel)
    : QObject(panel)
    , m_connection(connection)
    , m_listPorts(std::move(listPorts))
    , m_panel(panel)
    , m_portButton(new PortButton(FixedText::Window::portButton.toString(), panel))
    , m_baudButton(namedButton(FixedText::Window::baudButton.toString(), QStringLiteral("baudButton"), panel))
{
    m_portButton->setObjectName(QStringLiteral("portButton"));
    m_portButton->setToolTip(tr("Serial port: press to choose another"));
    // This tooltip stays as set here, while the port button's is replaced by showState() at the
    // first change of state.
    m_baudButton->setToolTip(MenuButton::withShortcut(tr("Baud rate: press to choose another"), BaudMenuKey));
    // Small enough to leave the caption room on the narrow button.
    m_portButton->setIconSize(QSize(12, 12));
    // Needs the buttons, which become the menus' parents, and has to precede the bindKey() calls,
    // which dereference the menus.
    createMenus();
    // Which mouse button was pressed does not matter here: each one opens the menu at the pointer.
    connect(m_portButton, &MousePressButton::mousePressed, this,
        [this](Qt::MouseButton, const QPoint &pos) { choosePort(pos); });
    connect(m_baudButton, &MousePressButton::mousePressed, this,
        [this](Qt::MouseButton, const QPoint &pos) { chooseBaudRate(pos); });
    MenuButton::bindKey(PortMenuKey, *m_portButton, *m_portMenu, [this](const QPoint &pos) { choosePort(pos); });
    MenuButton::bindKey(BaudMenuKey, *m_baudButton, *m_baudMenu, [this](const QPoint &pos) { chooseBaudRate(pos); });
    connect(&m_connection, &PortConnection::stateChanged, this, &PortControls::showState);
}

void PortControls::createMenus()
{
    m_baudMenu = namedMenu(QStringLiteral("baudMenu"), m_baudButton);
    for (const int rate : BaudRates) {
        QAction *entry = m_baudMenu->addAction(QString::number(rate));
        // updateCheckMarks() finds the rate in use by this data.
        entry->setData(rate);
        entry->setCheckable(true);
        connect(entry, &QAction::triggered, this, [this, rate] { changeBaudRate(rate); });
    }
    m_baudMenu->addSeparator();
    m_otherBaudAction = m_baudMenu->addAction(FixedText::Window::otherBaudRate.toString());
    m_otherBaudAction->setObjectName(QStringLiteral("otherBaudAction"));
    m_otherBaudAction->setCheckable(true);
    connect(m_otherBaudAction, &QAction::triggered, this, &PortControls::askBaudRate);
    QAction *lineSettings = m_baudMenu->addAction(FixedText::Window::lineSettings.toString());
    lineSettings->setObjectName(QStringLiteral("lineSettingsAction"));
    connect(lineSettings, &QAction::triggered, this, &PortControls::changeLineSettings);
    // Left without entries: the devices are first listed when the menu is opened, and until then
    // m_otherPortAction is null.
    m_portMenu = namedMenu(QStringLiteral("portMenu"), m_portButton);
}

// Reads both captions from the connection and opens nothing. The connection's applySettings()
// emits no signal of its own, so the buttons show its values only after this call.
void PortControls::showSettings()
{
    m_portButton->setText(m_connection.caption());
    m_baudButton->setText(QString::number(m_connection.port().baudRate()));
}

void PortControls::choosePort(const QPoint &pos)
{
    // The entries come first, because the check marks are matched to them by index.
    rebuildPortMenu();
    updateCheckMarks();
    MenuButton::popUp(*m_portMenu, *m_portButton, pos);
}

void PortControls::chooseBaudRate(const QPoint &pos)
{
    // The rate entries are fixed at construction, so only their marks need refreshing.
    updateCheckMarks();
    MenuButton::popUp(*m_baudMenu, *m_baudButton, pos);
}

void PortControls::updateCheckMarks()
{
    const ComPort &port = m_connection.port();
    bool rateListed = false;
    for (QAction *entry : m_baudMenu->actions()) {
        // The separator, the "Other" entry and the line settings carry no data, which toInt()
        // would read as 0; isValid() keeps them from matching. At 250000 baud no entry matches,
        // rateListed stays false and the "Other" entry takes the mark.
        const bool inUse = entry->data().isValid() && entry->data().toInt() == port.baudRate();
        // setChecked() does not emit triggered(), so setting a mark never starts a change of the
        // rate.
        entry->setChecked(inUse);
        rateListed = rateListed || inUse;
    }
    // A rate the menu does not list is shown on "Other...".
    m_otherBaudAction->setChecked(!rateListed);
    m_otherBaudAction->setText(rateListed ? FixedText::Window::otherBaudRate.toString()
                                          : FixedText::Window::otherBaudRateInUse.toString().arg(port.baudRate()));
    if (!m_otherPortAction)
        return; // the port menu is made at its first opening
    // The index of the entry that stands for the open or chosen port, negative when no entry does.
    const qsizetype inUse = entryInUse(m_portMenuEntries, port.portNumber(), port.devicePath());
    const QList<QAction *> portEntries = m_portMenu->actions();
    // The device entries are the menu's first actions, in the order of m_portMenuEntries, so one
    // index serves both lists. With three devices and inUse at 1, actions 0 to 2 become off, on,
    // off; the actions after them are not touched here.
    for (qsizetype i = 0; i < m_portMenuEntries.size() && i < portEntries.size(); ++i)
        portEntries[i]->setChecked(i == inUse);
    for (QAction *entry : std::as_const(m_networkPortActions))
        entry->setChecked(entry->data().toString() == port.devicePath());
    // A device the menu does not list, typed under "Other...", is shown there.
    const bool otherInUse
        = inUse < 0 && !port.devicePath().isEmpty() && !m_menuNetworkPorts.contains(port.devicePath());
    // A port set by its number has an empty device path and so never shows here, even when its
    // device is missing from the menu.
    m_otherPortAction->setChecked(otherInUse);
    m_otherPortAction->setText(otherInUse
            ? FixedText::Window::otherPortInUse.toString().arg(PortNames::displayNameOfPath(port.devicePath()))
            : FixedText::Window::otherPort.toString());
}

void PortControls::rebuildPortMenu()
{
    // The entries are made again only when the devices changed, so that pressing the button
    // allocates nothing while the list stays the same (remade actions left memory behind
    // at every press in a sanitizer run of the program).
    const QList<PortNames::SystemPort> ports = m_listPorts();
    QStringList paths;
    for (const PortNames::SystemPort &port : ports)
        paths.append(port.path);
    const QList<PortMenuEntry> devices = portMenuEntries(ports, DeviceHolders().find(paths));
    const QStringList networkPorts = m_connection.recentNetworkPorts();
    // The null check matters at the first opening: with no devices and no network ports both lists
    // equal their empty initial values, and the menu would otherwise stay without its "Other"
    // entry.
    if (devices == m_portMenuEntries && networkPorts == m_menuNetworkPorts && m_otherPortAction)
        return;
    m_portMenuEntries = devices;
    m_menuNetworkPorts = networkPorts;
    // Emptied together with the menu, since clear() deletes the actions the menu owns and these
    // pointers would dangle. m_otherPortAction is replaced further down for the same reason.
    m_networkPortActions.clear();
    m_portMenu->clear();
    for (const PortMenuEntry &device : devices) {
        QAction *entry = m_portMenu->addAction(device.caption);
        entry->setToolTip(device.toolTip);
        entry->setCheckable(true);
        if (device.number != 0) {
            entry->setData(uint(device.number));
            // The number is copied into the handler, because the list that device refers to is
            // gone when the entry is triggered.
            connect(entry, &QAction::triggered, this, [this, number = device.number] { changePortNumber(number); });
        } else {
            // A name without a number (a by-id link) is opened by its path.
            entry->setData(device.path);
            connect(entry, &QAction::triggered, this, [this, path = device.path] { changeDevicePath(path); });
        }
    }
    if (!networkPorts.isEmpty())
        m_portMenu->addSeparator();
    for (const QString &address : networkPorts) {
        QAction *entry = m_portMenu->addAction(address);
        entry->setObjectName(QStringLiteral("networkPortEntry"));
        entry->setCheckable(true);
        entry->setData(address);
        connect(entry, &QAction::triggered, this, [this, address] { changeDevicePath(address); });
        m_networkPortActions.append(entry);
    }
    m_portMenu->addSeparator();
    m_otherPortAction = m_portMenu->addAction(FixedText::Window::otherPort.toString());
    m_otherPortAction->setObjectName(QStringLiteral("otherPortAction"));
    m_otherPortAction->setCheckable(true);
    connect(m_otherPortAction, &QAction::triggered, this, &PortControls::askForDevicePath);
    // A QMenu does not show its actions' tooltips unless this is set.
    m_portMenu->setToolTipsVisible(true);
}

// A caption changes only with an opening that worked: the log and the caption wait for it.
void PortControls::changePortNumber(quint16 number)
{
    // After a failed opening the button keeps the old caption, although the connection already
    // holds the new number.
    if (m_connection.changePortNumber(number))
        m_portButton->setText(PortNames::displayName(number));
}

void PortControls::changeDevicePath(const QString &path)
{
    if (m_connection.changeDevicePath(path))
        m_portButton->setText(PortNames::displayNameOfPath(path));
}

void PortControls::askForDevicePath()
{
    const ComPort &port = m_connection.port();
    QInputDialog input(m_panel);
    input.setObjectName(QStringLiteral("otherPortDialog"));
    input.setWindowTitle(FixedText::Window::otherPortTitle.toString());
    input.setLabelText(FixedText::Window::otherPortPrompt.toString());
    // Starts with the path in use, or with the path that belongs to the port number; a number
    // without a path leaves the field empty.
    input.setTextValue(
        port.devicePath().isEmpty() ? PortNames::devicePath(port.portNumber()).value_or(QString()) : port.devicePath());
    // QInputDialog has no accessor for its line edit, so it is looked up among the children; if
    // none is found, the dialog keeps its usual width.
    if (auto *field = input.findChild<QLineEdit *>()) {
        // Room for a by-id name, which runs to some sixty characters, or for the path already there.
        const QFontMetrics metrics = field->fontMetrics();
        // The wider of 64 letters x and the text already there, plus two average characters of
        // slack.
        field->setMinimumWidth(std::max(metrics.horizontalAdvance(QString(ByIdNameLength, QLatin1Char('x'))),
                                   metrics.horizontalAdvance(input.textValue()))
            + 2 * metrics.averageCharWidth());
    }
    DialogTitle::keepWhole(input);
    if (input.exec() != QDialog::Accepted)
        return;
    // Blanks around a pasted path are dropped, and a text of nothing but blanks changes nothing,
    // like a cancelled dialog.
    const QString typed = input.textValue().trimmed();
    if (typed.isEmpty())
        return;
    // A path the port table has a number for is kept as that number, as the menu's entries are.
    if (const std::optional<quint16> number = PortNames::typedPortNumber(typed))
        changePortNumber(*number);
    else
        changeDevicePath(typed);
}

void PortControls::changeBaudRate(qint32 rate)
{
    if (m_connection.changeBaudRate(rate))
        m_baudButton->setText(QString::number(rate));
}

void PortControls::askBaudRate()
{
    QInputDialog input(m_panel);
    input.setObjectName(QStringLiteral("otherBaudDialog"));
    input.setWindowTitle(FixedText::Window::baudRateTitle.toString());
    input.setLabelText(FixedText::Window::baudRatePrompt.toString());
    input.setInputMode(QInputDialog::IntInput);
    // Any rate: the driver decides whether it works.
    input.setIntRange(std::numeric_limits<int>::min(), std::numeric_limits<int>::max());
    // Has to follow the range: a spin box forces its value into the range it has at that moment,
    // and with the default maximum of 99 a rate of 115200 would be lost.
    input.setIntValue(m_connection.port().baudRate());
    DialogTitle::keepWhole(input);
    if (input.exec() == QDialog::Accepted)
        changeBaudRate(input.intValue());
}

void PortControls::changeLineSettings()
{
    const QString path = m_connection.port().devicePath();
    const auto address = NetworkAddress::parse(path);
    // The alternative is checked first because std::get throws on the wrong one. A plain device
    // path, an empty path or any other protocol leaves rawTcp false, and the dialog is then asked
    // with true as its last argument.
    const bool rawTcp = std::holds_alternative<NetworkAddress>(address)
        && std::get<NetworkAddress>(address).protocol() == NetworkAddress::Protocol::RawTcp;
    // An empty result leaves the port as it is, without closing and reopening it.
    if (const std::optional<LineSettings> chosen
        = LineSettingsDialog::ask(m_connection.port().lineSettings(), m_panel, !rawTcp))
        m_connection.changeLineSettings(*chosen);
}

void PortControls::showState()
{
    // Stands for Closed, the one state that neither test below picks out.
    QStyle::StandardPixmap icon = QStyle::SP_MessageBoxCritical;
    if (m_connection.state() == PortConnection::State::Open)
        icon = QStyle::SP_DialogApplyButton;
    else if (m_connection.state() == PortConnection::State::Waiting)
        icon = QStyle::SP_BrowserReload;
    m_portButton->setIcon(m_portButton->style()->standardIcon(icon, nullptr, m_portButton));
    // The state first: it is what a user hovering over a failed or lost port looks for.
    const ComPort &port = m_connection.port();
    // A network port's address may be longer than its button shows: it follows the state.
    QString state = m_connection.stateText();
    // Only network ports get this extra line; for others the tooltip goes straight on to the
    // button's hint.
    if (NetworkAddress::isNetworkAddress(port.devicePath()))
        state += QLatin1Char('\n') + port.devicePath();
    // The arg() with several strings fills all places in one pass, so a percent sign and digit
    // inside a state text or path is not taken for a place. An open serial port at 115200 gives
    // "Open", then the hint with its shortcut, then the rate followed by the short form of the
    // line settings.
    m_portButton->setToolTip(
        QStringLiteral("%1\n%2\n%3 %4")
            .arg(state, MenuButton::withShortcut(tr("Serial port: press to choose another"), PortMenuKey),
                QString::number(port.baudRate()), port.lineSettings().shortText()));
}
