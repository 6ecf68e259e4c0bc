// The window's layout and wiring.
#include "mainwindow.h"

#include "fixedtexts.h"

#include "buttonpanel.h"
#include "capturesession.h"
#include "clocksetter.h"
#include "errorreport.h"
#include "logpages.h"
#include "logtofile.h"
#include "memorybudget.h"
#include "modecontrols.h"
#include "mousepressbutton.h"
#include "portcapture.h"
#include "portchooserdialog.h"
#include "portconnection.h"
#include "portcontrols.h"
#include "settings.h"
#include "sntpclient.h"
#include "tcolor.h"

#include <QAction>
#include <QColorDialog>
#include <QFontDialog>
#include <QMenu>
#include <QVBoxLayout>

#include <utility>

namespace {

// The type is a parameter because the sync button has to be a MousePressButton, while the others
// are plain push buttons.
template <typename Button> Button *namedButton(const QString &caption, const QString &name)
{
    auto *button = new Button(caption);
    button->setObjectName(name);
    return button;
}

} // namespace

// Empty dependencies make the other constructor use its default for each of them.
MainWindow::MainWindow(QWidget *parent)
    : MainWindow(Dependencies {}, parent)
{ }

MainWindow::MainWindow(Dependencies dependencies, QWidget *parent)
    : QWidget(parent)
{
    m_listPorts = dependencies.listPorts ? std::move(dependencies.listPorts) : &PortNames::systemPorts;
    ClockSetter *clockSetter = dependencies.clockSetter;
    // A setter passed in stays the caller's. The default one is kept in a member, since the time
    // client made below works with it after this constructor has returned.
    if (!clockSetter) {
        m_ownClockSetter = std::make_unique<SystemClockSetter>();
        clockSetter = m_ownClockSetter.get();
    }

    setWindowTitle(FixedText::Window::title.toString());
    setObjectName(QStringLiteral("mainWindow"));
    QFont windowFont(QStringLiteral("MS Sans Serif"));
    windowFont.setPixelSize(11);
    setFont(windowFont);

    m_timeClient = new SntpClient(*clockSetter, this);
    m_timeClient->setObjectName(QStringLiteral("timeClient"));
    m_timeClient->setHost(Settings {}.ntpServer);
    m_session = dependencies.clock ? new CaptureSession(*dependencies.clock, this) : new CaptureSession(this);
    m_session->setObjectName(QStringLiteral("session"));
    // The log a rising carrier ends gets its page as a cleared one does.
    m_session->setArchiveReceiver([this](ArchivedLog log) { m_logPages->addArchivedPage(std::move(log)); });
    auto memoryBudget = dependencies.memoryBudget
        ? dependencies.memoryBudget
        : std::make_shared<MemoryBudget>(MemoryBudget::DefaultLimit, MemoryBudget::defaultFolderRoot());
    // Queued: the failure comes from deep inside appending a row.
    connect(
        memoryBudget.get(), &MemoryBudget::storageFailed, this,
        [](const QString &message) { ErrorReport::show(message); }, Qt::QueuedConnection);
    // The pointer is moved away here, so the connection above has to be made first.
    m_session->rows().setMemoryBudget(std::move(memoryBudget));

    // The order matters. The port buttons need the connection, and createPages() adds to the
    // layout that createButtons() makes.
    createConnection();
    createButtons();
    createPages();
    createDialogs();

    // Capture is attached only now that the pages exist, because a log that ends from here on
    // needs them to receive it.
    capturePort(m_connection->port(), *m_session);
    captureReconnects(m_connection->reconnector(), *m_session);
    m_logPages->showCurrentLog(m_session->rows());

    // This binds the Clear/Close button for the first time, so the button must have been made
    // already.
    createArchiveAction();
    // The entry is appended to the pages' log menu, so the pages come first. The export check set
    // in createPages() also relies on this object.
    m_logToFile = new LogToFile(*m_session, *m_logPages->logMenu(), *this);
    connect(m_logToFile, &LogToFile::failed, this, &ErrorReport::show);
    connect(m_logToFile, &LogToFile::settingsChanged, this, &MainWindow::saveChangedSettings);

    m_placement.place(DefaultBounds);
    // Start-up runs last, when all the parts it may reach have been made and connected.
    startUp();
}

MainWindow::~MainWindow()
{
    // The children go after this destructor: the pages must not report a change to a
    // window that is no longer one.
    disconnect(m_logPages, nullptr, this, nullptr);
}

void MainWindow::createButtons()
{
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    auto *panel = new ButtonPanel(this);
    m_buttonPanel = panel;
    m_buttonPanel->setObjectName(QStringLiteral("buttonPanel"));
    m_buttonPanel->setFixedHeight(41);
    layout->addWidget(m_buttonPanel);

    // Both helpers make their own buttons, which are fetched below to be placed in one row with
    // the window's.
    m_portControls = new PortControls(*m_connection, m_listPorts, m_buttonPanel);
    m_modeControls = new ModeControls(*m_session, m_buttonPanel);
    connect(m_modeControls, &ModeControls::modeChosen, this, &MainWindow::saveChangedSettings);
    auto *fontButton = namedButton<QPushButton>(FixedText::Window::fontButton.toString(), QStringLiteral("fontButton"));
    auto *textColorButton
        = namedButton<QPushButton>(FixedText::Window::textColorButton.toString(), QStringLiteral("textColorButton"));
    auto *backgroundColorButton = namedButton<QPushButton>(
        FixedText::Window::backgroundColorButton.toString(), QStringLiteral("backgroundColorButton"));
    m_clearCloseButton
        = namedButton<QPushButton>(FixedText::Window::archive.toString(), QStringLiteral("clearCloseButton"));
    auto *exportButton
        = namedButton<QPushButton>(FixedText::Window::exportButton.toString(), QStringLiteral("exportButton"));
    auto *syncButton
        = namedButton<MousePressButton>(FixedText::Window::syncButton.toString(), QStringLiteral("syncButton"));
    m_syncButton = syncButton;
    // The layout's positions are logical pixels at 96 dpi; Qt scales them on other screens.
    const std::pair<QPushButton *, int> places[] = { { m_portControls->portButton(), 8 },
        { m_portControls->baudButton(), 88 }, { m_modeControls->button(), 184 }, { fontButton, 280 },
        { textColorButton, 360 }, { backgroundColorButton, 440 }, { m_clearCloseButton, 536 }, { exportButton, 616 } };
    // All these buttons are 75 by 25, 8 from the top, which leaves 8 below them in the panel's 41.
    // A button at 8 ends at 83, so there is a gap of 5 before the next at 88.
    for (const auto &[button, left] : places)
        panel->addButton(button, QRect(left, 8, 75, 25));
    // This button is not in the table because it is handed to the panel as right-anchored instead
    // of through addButton().
    syncButton->setGeometry(776, 8, 75, 25);
    panel->setRightAnchored(syncButton);
    // Narrower than all the buttons need, those on the right go into the panel's "»" menu.
    setMinimumWidth(panel->narrowestWidth());

    syncButton->setToolTip(syncToolTip());
    exportButton->setToolTip(tr("Save the page shown to a file"));
    // findChildren() sees only what already belongs to the panel, so this follows the placing. The
    // buttons made by the two helpers are covered as well. For the Clear/Close button,
    // bindClearClose() renews the name later.
    for (QPushButton *button : m_buttonPanel->findChildren<QPushButton *>())
        button->setAccessibleName(button->text());
    m_buttonPanel->setAccessibleName(tr("Buttons"));

    // The press signal is used rather than clicked() because it tells which mouse button was
    // pressed, and timeButtonPressed() needs that.
    connect(syncButton, &MousePressButton::mousePressed, this,
        [this](Qt::MouseButton button, const QPoint &) { timeButtonPressed(button); });
    connect(fontButton, &QPushButton::clicked, this, &MainWindow::chooseFont);
    connect(textColorButton, &QPushButton::clicked, this, &MainWindow::chooseTextColor);
    connect(backgroundColorButton, &QPushButton::clicked, this, &MainWindow::chooseBackgroundColor);
    connect(exportButton, &QPushButton::clicked, this, [this] { m_logPages->exportShownPage(); });
    // The action is looked up at each click, so binding another one needs no new connection. It is
    // null until createArchiveAction() has run.
    connect(m_clearCloseButton, &QPushButton::clicked, this, [this] { m_boundClearClose->trigger(); });
}

namespace {

// TimeFormat leaves the switch and shares the last return with any value outside the enum. Without
// a default label, the compiler can warn when a new choice is not handled here.
OptionalKey optionalKeyOf(DisplayChoice choice)
{
    switch (choice) {
    case DisplayChoice::TimeFormat:
        break;
    case DisplayChoice::HexWithAscii:
        return OptionalKey::HexAscii;
    case DisplayChoice::Utf8:
        return OptionalKey::Utf8;
    case DisplayChoice::AnsiColours:
        return OptionalKey::AnsiColours;
    case DisplayChoice::VisibleDel:
        return OptionalKey::VisibleDel;
    }
    return OptionalKey::TimeFormat;
}

} // namespace

void MainWindow::createPages()
{
    m_logPages = new LogPages(this);
    layout()->addWidget(m_logPages);
    // The cast holds because createButtons() gave the window a QVBoxLayout. With the panel's
    // height fixed, the stretch gives all spare height to the pages.
    static_cast<QVBoxLayout *>(layout())->setStretchFactor(m_logPages, 1);
    // The running log's page binds the button to archiving, and any other page to closing.
    // m_archiveAction is read when the signal arrives, so no change to the running log may be
    // reported before createArchiveAction().
    connect(m_logPages, &LogPages::currentChanged, this,
        [this](bool isCurrent) { bindClearClose(isCurrent ? m_archiveAction : m_logPages->closePageAction()); });
    // The key is marked as set by the user before the save, so that this save already takes it
    // into account. The handler below does the same for the other display choices.
    connect(m_logPages, &LogPages::millisecondsChosen, this, [this] {
        m_keptKeys.userSet(OptionalKey::Milliseconds, true);
        saveChangedSettings();
    });
    connect(m_logPages, &LogPages::displayOptionChosen, this, [this](DisplayChoice choice) {
        m_keptKeys.userSet(optionalKeyOf(choice), true);
        saveChangedSettings();
    });
    // An export to the file that rows are being logged to is to be refused. m_logToFile is still
    // null here and is read only when an export asks.
    m_logPages->setExportRefusal([this](const QString &path) { return m_logToFile->writesTo(path); });
}

void MainWindow::createDialogs()
{
    m_fontDialog = new QFontDialog(this);
    m_colorDialog = new QColorDialog(this);
}

void MainWindow::createArchiveAction()
{
    m_archiveAction = new QAction(FixedText::Window::archive.toString(), this);
    m_archiveAction->setObjectName(QStringLiteral("archiveAction"));
    connect(m_archiveAction, &QAction::triggered, this, &MainWindow::archiveLog);
    bindClearClose(m_archiveAction);
}

void MainWindow::createConnection()
{
    m_connection = new PortConnection(this);
    m_connection->setObjectName(QStringLiteral("connection"));
    // The dialog is handed over as a callback. The number and the refusal are passed on as they
    // come, and nothing is reported here.
    m_connection->setChooser([this] {
        const PortChooserDialog::Choice choice = PortChooserDialog::choose(this);
        return PortConnection::PortChoice { choice.number, choice.refusal };
    });
    connect(m_connection, &PortConnection::failed, this, &ErrorReport::show);
    connect(m_connection, &PortConnection::settingsChanged, this, &MainWindow::saveChangedSettings);
    // What was logged belongs to the port and rate before the change.
    connect(m_connection, &PortConnection::reopenedWithNewSettings, this, &MainWindow::archiveLog);
}

void MainWindow::bindClearClose(QAction *action)
{
    // The action must not be null. Its text is copied once, so a later change of that text would
    // not reach the button without another call.
    m_boundClearClose = action;
    m_clearCloseButton->setText(action->text());
    m_clearCloseButton->setAccessibleName(action->text());
}

void MainWindow::setListColors(qint32 text, qint32 background)
{
    m_listTextColor = text;
    m_listBackgroundColor = background;
    // The members keep the numbers as given, and only the pages get real colours, worked out with
    // the window's palette at this moment. The pages must exist by then.
    m_logPages->setListColors(
        TColor::toColor(m_listTextColor, palette()), TColor::toColor(m_listBackgroundColor, palette()));
}
