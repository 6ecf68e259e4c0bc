// Start-up and shut-down of the main window, and the settings it keeps.
#include "form1.h"

#include "capturesession.h"
#include "inifile.h"
#include "modemchangeflags.h"
#include "loglistview.h"
#include "mousepressbutton.h"
#include "portnames.h"
#include "settings.h"
#include "sntpclient.h"
#include "windowbounds.h"

#include <QAction>
#include <QCloseEvent>
#include <QDir>
#include <QMenu>
#include <QScreen>

#include <utility>

namespace {

// One notice's change flags, taken from the port at once, for the session that reads them
// one by one; re-arming arms the port's watch again.
class PortLineChanges final : public ModemChangeFlags
{
public:
    explicit PortLineChanges(ComPort &port)
        : m_port(port)
        , m_changes(port.takeModemLineChanges())
    { }
    bool takeCtsChanged() override { return std::exchange(m_changes.cts, false); }
    bool takeDsrChanged() override { return std::exchange(m_changes.dsr, false); }
    bool takeDcdChanged() override { return std::exchange(m_changes.dcd, false); }
    bool takeRiChanged() override { return std::exchange(m_changes.ri, false); }
    bool carrierOn() override { return m_port.carrierDetected(); }
    void rearm() override { m_port.watchModemLines(CaptureSession::ModemWatchMask); }

private:
    ComPort &m_port;
    ComPort::ModemLineChanges m_changes;
};

} // namespace

QString Form1::modeCaption(CaptureMode mode)
{
    switch (mode) {
    case CaptureMode::Text:
        return QStringLiteral("Text");
    case CaptureMode::Binary:
        return QStringLiteral("Binary");
    }
    return {};
}

void Form1::FormCreate()
{
    // The settings file is the one in the folder the program was started in, for the whole run.
    m_settingsPath = settingsFilePath();
    ReadSettings();

    // A port that cannot be opened is reported before the window shows; start-up goes on
    // so that the menus and the pages exist.
    openPort();

    ButtonComport->setText(PortNames::displayName(ApdComPort1->portNumber()));
    ButtonBaudrate->setText(QString::number(ApdComPort1->baudRate()));
    if (const QString caption = modeCaption(m_session->mode()); !caption.isEmpty())
        ButtonProtocol->setText(caption);

    PopupMenuBaudrate = new QMenu(this);
    for (const int rate : BaudRates) {
        QAction *entry = PopupMenuBaudrate->addAction(QString::number(rate));
        entry->setData(rate);
        entry->setCheckable(true);
        connect(entry, &QAction::triggered, this, [this, entry] { BaudRateChangeExecute(entry); });
    }
    PopupMenuComport = new QMenu(this);

    // Armed now when the port is open, else at the first opening that succeeds.
    ApdComPort1->watchModemLines(CaptureSession::ModemWatchMask);
    MemoList.clear();
}

void Form1::ApdComPort1TriggerModemStatus(ComPort &Sender)
{
    PortLineChanges flags(Sender);
    m_session->recordModemLineChanges(flags);
}

void Form1::closeEvent(QCloseEvent *event)
{
    FormClose();
    QWidget::closeEvent(event);
}

void Form1::FormClose()
{
    // Nothing at shut-down is worth a message: the first failing step ends it quietly.
    try {
        ApdComPort1->close();
        IdSNTP1->deactivate();
        WriteSettings();
    } catch (...) {
    }
}

Settings Form1::currentSettings() const
{
    Settings settings;
    settings.comport = ApdComPort1->portNumber();
    settings.baudrate = ApdComPort1->baudRate();
    settings.protocol = qint32(m_session->mode());
    settings.fgColor = m_listTextColor;
    settings.bgColor = m_listBackgroundColor;
    const QRect bounds = outerBoundsForSaving();
    settings.left = bounds.left();
    settings.top = bounds.top();
    settings.width = bounds.width();
    settings.height = bounds.height();
    settings.ntpServer = IdSNTP1->host();
    return settings;
}

void Form1::ReadSettings()
{
    const IniFile file(m_settingsPath);
    Settings settings = currentSettings();
    readSettings(file, settings);
    ApdComPort1->setPortNumber(settings.comport);
    ApdComPort1->setBaudRate(settings.baudrate);
    m_session->setMode(CaptureMode(settings.protocol));
    setListTextColor(settings.fgColor);
    setListBackgroundColor(settings.bgColor);
    const QRect desktop = screen() ? screen()->virtualGeometry() : QRect();
    placeWindow(WindowBounds::fromSettings(settings.left, settings.top, settings.width, settings.height, desktop,
                                           LayoutBounds.size()));
    IdSNTP1->setHost(settings.ntpServer);
}

void Form1::WriteSettings()
{
    IniFile file(m_settingsPath);
    writeSettings(file, currentSettings());
    file.flush();
}

void Form1::placeWindow(const QRect &outerBounds)
{
    // Outer bounds include the frame; before the window is shown the frame is unknown, so
    // the size is corrected once the window manager has framed it.
    const QSize frame = frameGeometry().size() - geometry().size();
    move(outerBounds.topLeft());
    resize(outerBounds.size() - frame);
    m_wantedOuterSize = outerBounds.size();
}

void Form1::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    fitFrameToWantedSize();
}

bool Form1::event(QEvent *event)
{
    const bool handled = QWidget::event(event);
    // A window manager tells the frame's size only after the window is mapped.
    if (event->type() == QEvent::Move || event->type() == QEvent::Resize)
        fitFrameToWantedSize();
    return handled;
}

void Form1::fitFrameToWantedSize()
{
    if (!m_wantedOuterSize.isValid() || !isVisible())
        return;
    const QSize frame = frameGeometry().size() - geometry().size();
    if (frame.isNull())
        return;
    const QSize wanted = std::exchange(m_wantedOuterSize, QSize());
    resize(wanted - frame);
}

QRect Form1::outerBoundsForSaving() const
{
    if (m_wantedOuterSize.isValid() && frameGeometry().size() == geometry().size())
        return QRect(frameGeometry().topLeft(), m_wantedOuterSize);
    const QRect inner = geometry();
    const QRect outer = frameGeometry();
    // Minimised, the normal bounds are kept; maximised, the maximised rectangle.
    if (isMinimized()) {
        const QMargins frame(inner.left() - outer.left(), inner.top() - outer.top(), outer.right() - inner.right(),
                             outer.bottom() - inner.bottom());
        return normalGeometry().marginsAdded(frame);
    }
    return outer;
}
