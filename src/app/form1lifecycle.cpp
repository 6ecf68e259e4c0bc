// Start-up and shut-down of the main window, and the settings it keeps.
#include "form1.h"

#include "capturesession.h"
#include "errorreport.h"
#include "inifile.h"
#include "loglistview.h"
#include "mousepressbutton.h"
#include "portmodemchangeflags.h"
#include "portnames.h"
#include "settings.h"
#include "sntpclient.h"

#include <QAction>
#include <QCloseEvent>
#include <QDir>
#include <QMenu>

#include <utility>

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
    // so that the menus and the pages exist, and the modem-status trigger is armed at the
    // first opening that succeeds.
    try {
        ApdComPort1->setOpen(true);
    } catch (...) {
        ErrorReport::showCurrentException();
    }

    ButtonComport->setText(PortNames::displayName(ApdComPort1->comNumber()));
    ButtonBaudrate->setText(QString::number(ApdComPort1->baud()));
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

    if (ApdComPort1->isOpen())
        armModemStatusTrigger();
    MemoList.clear();
}

void Form1::armModemStatusTrigger()
{
    ModemStatusTrigger = ApdComPort1->AddStatusTrigger(ComPort::ModemStatusTriggerKind);
    ApdComPort1->SetStatusTrigger(ModemStatusTrigger, CaptureSession::ModemWatchMask, true);
    m_triggerArmed = true;
}

void Form1::armTriggerIfStillUnarmed()
{
    if (!m_triggerArmed && ApdComPort1->isOpen())
        armModemStatusTrigger();
}

void Form1::ApdComPort1TriggerModemStatus(ComPort &Sender)
{
    PortModemChangeFlags<ComPort> flags(Sender, ModemStatusTrigger, CaptureSession::ModemWatchMask);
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
        ApdComPort1->setOpen(false);
        IdSNTP1->deactivate();
        WriteSettings();
    } catch (...) {
    }
}

Settings Form1::currentSettings() const
{
    Settings settings;
    settings.comport = ApdComPort1->comNumber();
    settings.baudrate = ApdComPort1->baud();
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
    ApdComPort1->setComNumber(settings.comport);
    ApdComPort1->setBaud(settings.baudrate);
    m_session->setMode(CaptureMode(settings.protocol));
    setListTextColor(settings.fgColor);
    setListBackgroundColor(settings.bgColor);
    placeWindow(QRect(settings.left, settings.top, settings.width, settings.height));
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
