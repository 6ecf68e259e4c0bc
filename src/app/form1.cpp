/*
 * Builds the capture window and wires it together: a fixed-height button panel above a tab widget
 * whose first page holds the live log. Construction runs in a fixed order, because controls must
 * exist before the menus and port handlers that refer to them, and all of these before
 * FormCreate() loads the settings and opens the port. From then on port signals go to the capture
 * session, whose row model feeds the list, and button presses go to handler methods. List colours
 * are kept as integers and turned into palette colours when applied.
 */
#include "form1.h"

#include "archivedpage.h"
#include "capturesession.h"
#include "clocksetter.h"
#include "datetimetext.h"
#include "errorreport.h"
#include "loglistview.h"
#include "mousepressbutton.h"
#include "portchooserdialog.h"
#include "rowmodel.h"
#include "settings.h"
#include "sntpclient.h"
#include "tcolor.h"

#include <QAction>
#include <QColorDialog>
#include <QFileDialog>
#include <QFontDialog>
#include <QHeaderView>
#include <QMenu>
#include <QResizeEvent>
#include <QTabWidget>
#include <QVBoxLayout>

#include <utility>

namespace {

// The layout's positions are logical pixels at 96 dpi; Qt scales them on other screens.
struct ButtonPlace
{
    int left;
    const char *caption;
};

// Keeps "Time Sync" at its distance from the panel's right edge.
class ButtonPanel : public QWidget
{
public:
    using QWidget::QWidget;
    QWidget *rightAnchored = nullptr;

protected:
    // Keeps an 8 pixel margin: a panel 859 pixels wide puts a 75 pixel button at 859 - 8 - 75 =
    // 776, its place in the layout; at 959 it moves to 876.
    void resizeEvent(QResizeEvent *event) override
    {
        QWidget::resizeEvent(event);
        if (rightAnchored)
            rightAnchored->move(width() - 8 - rightAnchored->width(), rightAnchored->y());
    }
};

} // namespace

Form1::Form1(QWidget *parent)
    : Form1(Dependencies{}, parent)
{
}

Form1::Form1(Dependencies dependencies, QWidget *parent)
    : QWidget(parent)
{
    m_listPorts = dependencies.listPorts ? std::move(dependencies.listPorts) : &PortNames::systemPorts;
    ClockSetter *clockSetter = dependencies.clockSetter;
    // An injected setter stays the caller's; the form owns just the one it creates here.
    if (!clockSetter) {
        m_ownClockSetter = std::make_unique<SystemClockSetter>();
        clockSetter = m_ownClockSetter.get();
    }

    setWindowTitle(QStringLiteral("Vantreel"));
    setObjectName(QStringLiteral("Form1"));
    QFont windowFont(QStringLiteral("MS Sans Serif"));
    windowFont.setPixelSize(11);
    setFont(windowFont);

    createLayout();
    createComponents();
    IdSNTP1 = new SntpClient(*clockSetter, this);
    // Gives the client the default server now, because ReadSettings() starts from
    // currentSettings(), which asks the client for its host.
    IdSNTP1->setHost(Settings{}.ntpServer);
    createPageActions();

    m_session = dependencies.clock ? new CaptureSession(*dependencies.clock, this) : new CaptureSession(this);
    // The log a rising carrier ends gets its page as a cleared one does.
    m_session->setArchiveReceiver([this](ArchivedLog log) { addArchivedPage(std::move(log)); });
    // The model must be set before the columns are sized: a header has no sections to resize until
    // the model supplies columns.
    ListView->setModel(&m_session->rows());
    // The layout's 110 pixels were measured for its own font; where the font in use is
    // wider, the column still shows a whole timestamp.
    const int stampWidth = ListView->fontMetrics().horizontalAdvance(dateTimeText(QDateTime(QDate(2000, 12, 28), QTime(23, 58, 58))));
    // With a stamp 104 pixels wide the column becomes 116; one of 90 needs 102 and keeps 110.
    ListView->horizontalHeader()->resizeSection(0, std::max(110, stampWidth + 12));
    ListView->horizontalHeader()->resizeSection(1, 400);
    connect(&m_session->rows(), &RowModel::rowsPublished, this, &Form1::onRowsPublished);

    // Placed first so that ReadSettings(), which takes the current bounds as its starting values,
    // finds the layout's rectangle. FormCreate() comes last since it uses the session, the time
    // client, the port and the buttons.
    placeWindow(LayoutBounds);
    FormCreate();
}

Form1::~Form1()
{
    // The children go after this destructor: what they signal while they are torn down
    // (the rows, the pages) must not reach a window that is no longer one.
    disconnect(&m_session->rows(), nullptr, this, nullptr);
    disconnect(PageControl, nullptr, this, nullptr);
}

void Form1::createLayout()
{
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    auto *panel = new ButtonPanel(this);
    Panel1 = panel;
    Panel1->setObjectName(QStringLiteral("Panel1"));
    Panel1->setFixedHeight(41);
    layout->addWidget(Panel1);

    // The buttons are made without a parent and get one here, which also makes the panel delete
    // them. Each is 75 pixels wide, so positions 8 and 88 leave 5 pixels between neighbours.
    const auto place = [this](QPushButton *button, int left) {
        button->setParent(Panel1);
        button->setGeometry(left, 8, 75, 25);
        return button;
    };
    ButtonComport = new MousePressButton(QStringLiteral("COM1"));
    ButtonBaudrate = new MousePressButton(QStringLiteral("9600"));
    ButtonProtocol = new MousePressButton(QStringLiteral("Mode"));
    ButtonFont = new QPushButton(QStringLiteral("Font"));
    ButtonFGColor = new QPushButton(QStringLiteral("Foreground"));
    ButtonBGColor = new QPushButton(QStringLiteral("Background"));
    ButtonClearClose = new QPushButton(QStringLiteral("Clear"));
    ButtonExport = new QPushButton(QStringLiteral("Export..."));
    ButtonSync = new MousePressButton(QStringLiteral("Time Sync"));
    place(ButtonComport, 8);
    place(ButtonBaudrate, 88);
    place(ButtonProtocol, 184);
    place(ButtonFont, 280);
    place(ButtonFGColor, 360);
    place(ButtonBGColor, 440);
    place(ButtonClearClose, 536);
    place(ButtonExport, 616);
    place(ButtonSync, 776);
    panel->rightAnchored = ButtonSync;
    // The layout's tab order.
    for (QWidget *button : {static_cast<QWidget *>(ButtonComport), static_cast<QWidget *>(ButtonBaudrate),
                            static_cast<QWidget *>(ButtonFont), static_cast<QWidget *>(ButtonBGColor),
                            static_cast<QWidget *>(ButtonClearClose), static_cast<QWidget *>(ButtonFGColor),
                            static_cast<QWidget *>(ButtonExport), static_cast<QWidget *>(ButtonProtocol),
                            static_cast<QWidget *>(ButtonSync)})
        button->raise();
    setTabOrder(ButtonComport, ButtonBaudrate);
    setTabOrder(ButtonBaudrate, ButtonFont);
    setTabOrder(ButtonFont, ButtonBGColor);
    setTabOrder(ButtonBGColor, ButtonClearClose);
    setTabOrder(ButtonClearClose, ButtonFGColor);
    setTabOrder(ButtonFGColor, ButtonExport);
    setTabOrder(ButtonExport, ButtonProtocol);
    setTabOrder(ButtonProtocol, ButtonSync);

    ButtonComport->setToolTip(tr("Serial port: press to choose another"));
    ButtonBaudrate->setToolTip(tr("Baud rate: press to choose another"));
    ButtonProtocol->setToolTip(tr("Capture mode: press to choose Text or Binary"));
    ButtonSync->setToolTip(tr("Set the clock from the time server; right press to change the server"));
    ButtonExport->setToolTip(tr("Save the page shown to a file"));

    PageControl = new QTabWidget(this);
    PageControl->setObjectName(QStringLiteral("PageControl"));
    layout->addWidget(PageControl, 1);
    TabSheetStartup = new QWidget;
    TabSheetStartup->setObjectName(QStringLiteral("TabSheetStartup"));
    PageControl->addTab(TabSheetStartup, QStringLiteral("Current"));
    TabSheetStartup->setAccessibleName(QStringLiteral("Current"));
    auto *pageLayout = new QVBoxLayout(TabSheetStartup);
    pageLayout->setContentsMargins(0, 0, 0, 0);

    ListView = new LogListView(TabSheetStartup);
    ListView->setObjectName(QStringLiteral("ListView"));
    ListView->setContextMenuPolicy(Qt::CustomContextMenu);
    ListView->setAccessibleName(tr("Current log"));
    // The Data column has to follow the list's own width, so the form watches the list's resize
    // events in eventFilter().
    ListView->installEventFilter(this);
    pageLayout->addWidget(ListView);

    // Connected after addTab(), because adding the first page already emits currentChanged, at a
    // time when neither the session nor the page actions exist.
    connect(PageControl, &QTabWidget::currentChanged, this, [this] { PageControlChange(); });

    for (QPushButton *button : Panel1->findChildren<QPushButton *>())
        button->setAccessibleName(button->text());
    PageControl->setAccessibleName(tr("Pages"));
    Panel1->setAccessibleName(tr("Buttons"));
}

void Form1::createComponents()
{
    FontDialog1 = new QFontDialog(this);
    ColorDialog1 = new QColorDialog(this);
    SaveDialog1 = new QFileDialog(this);
    SaveDialog1->setAcceptMode(QFileDialog::AcceptSave);
    SaveDialog1->setDefaultSuffix(QStringLiteral("log"));
    SaveDialog1->setNameFilters({QStringLiteral("Log files (*.log)"), QStringLiteral("All files (*)")});
    SaveDialog1->setOption(QFileDialog::DontConfirmOverwrite);

    ApdComPort1 = new ComPort(this);
    // The handlers use m_session, which is still null here, so the port must not be opened until
    // the constructor has created the session.
    connect(ApdComPort1, &ComPort::bytesAvailable, this,
        [this](qsizetype count) { ApdComPort1TriggerAvail(*ApdComPort1, count); });
    connect(ApdComPort1, &ComPort::modemLinesChanged, this, [this] { ApdComPort1TriggerModemStatus(*ApdComPort1); });
    connect(ApdComPort1, &ComPort::dataLost, this, &Form1::appendLossMarker);
    connect(ApdComPort1, &ComPort::errorOccurred, this, &ErrorReport::show);

    PopupMenu3 = new QMenu(this);
    Copy1 = PopupMenu3->addAction(QStringLiteral("Copy"));
    Copy1->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_C));
    SelectAll1 = PopupMenu3->addAction(QStringLiteral("Select All"));
    SelectAll1->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_A));
    for (QAction *action : {Copy1, SelectAll1}) {
        // The shortcut works only while the list itself has the focus, and for that the action
        // must be added to the list as well as to the menu.
        action->setShortcutContext(Qt::WidgetShortcut);
        ListView->addAction(action);
    }
    connect(Copy1, &QAction::triggered, this, [this] { Copy1Click(); });
    connect(SelectAll1, &QAction::triggered, this, [this] { SelectAll1Click(); });
    // For a scroll area the position is relative to the viewport, not to the whole widget with its
    // header, so it is mapped from there.
    connect(ListView, &QWidget::customContextMenuRequested, this,
            [this](const QPoint &pos) { PopupMenu3->popup(ListView->viewport()->mapToGlobal(pos)); });

    PopupMenuProtocol = new QMenu(this);
    Text1 = PopupMenuProtocol->addAction(QStringLiteral("Text"));
    Text1->setData(1);
    Binary1 = PopupMenuProtocol->addAction(QStringLiteral("Binary"));
    Binary1->setData(2);
    for (QAction *action : {Text1, Binary1}) {
        action->setCheckable(true);
        connect(action, &QAction::triggered, this, [this, action] { ProtocolClick(action); });
    }

    connect(ButtonComport, &MousePressButton::mousePressed, this, &Form1::ButtonComportMouseDown);
    connect(ButtonBaudrate, &MousePressButton::mousePressed, this, &Form1::ButtonBaudrateMouseDown);
    connect(ButtonProtocol, &MousePressButton::mousePressed, this, &Form1::ButtonProtocolMouseDown);
    connect(ButtonSync, &MousePressButton::mousePressed, this, &Form1::ButtonSyncMouseDown);
    connect(ButtonFont, &QPushButton::clicked, this, [this] { ButtonFontClick(); });
    connect(ButtonFGColor, &QPushButton::clicked, this, [this] { ButtonFGColorClick(); });
    connect(ButtonBGColor, &QPushButton::clicked, this, [this] { ButtonBGColorClick(); });
    connect(ButtonExport, &QPushButton::clicked, this, [this] { ButtonExportClick(); });
    // Looks up the bound action at each click, so bindClearClose() can switch between Clear and
    // Close without reconnecting. Before the first binding a click does nothing.
    connect(ButtonClearClose, &QPushButton::clicked, this, [this] {
        if (m_boundClearClose)
            m_boundClearClose->trigger();
    });
}

void Form1::createPageActions()
{
    NewPage = new QAction(QStringLiteral("Clear"), this);
    ClosePage = new QAction(QStringLiteral("Close"), this);
    BaudRateChange = new QAction(QStringLiteral("BaudRateChange"), this);
    ComPortChange = new QAction(QStringLiteral("ComPortChange"), this);
    connect(NewPage, &QAction::triggered, this, [this] { NewPageExecute(); });
    connect(ClosePage, &QAction::triggered, this, [this] { ClosePageExecute(); });
    bindClearClose(NewPage);
}

void Form1::bindClearClose(QAction *action)
{
    // Takes a non-null action, which must stay alive while it is bound: the form keeps just the
    // pointer. The label is copied once, so a later change of the action's text does not show on
    // the button.
    m_boundClearClose = action;
    ButtonClearClose->setText(action->text());
    ButtonClearClose->setAccessibleName(action->text());
}

RowModel &Form1::rows() const
{
    return m_session->rows();
}

void Form1::setListTextColor(qint32 color)
{
    // The integer is stored as given, and that is what currentSettings() reads for saving; the
    // converted colour goes to the list's palette alone.
    m_listTextColor = color;
    applyListColors();
}

void Form1::setListBackgroundColor(qint32 color)
{
    m_listBackgroundColor = color;
    applyListColors();
}

void Form1::applyListColors()
{
    QPalette palette = ListView->palette();
    // Colours are resolved against the form's palette, because this method overwrites Text and
    // Base in the list's own.
    const QPalette &base = this->palette();
    palette.setColor(QPalette::Text, TColor::toColor(m_listTextColor, base));
    palette.setColor(QPalette::Base, TColor::toColor(m_listBackgroundColor, base));
    ListView->setPalette(palette);
}

bool Form1::eventFilter(QObject *watched, QEvent *event)
{
    // The list already has its new size when the event arrives, and passing the event on to the
    // base class leaves the list to handle it too.
    if (watched == ListView && event->type() == QEvent::Resize)
        FormResize();
    return QWidget::eventFilter(watched, event);
}

void Form1::FormResize()
{
    // A list 867 pixels wide with a 116 pixel first column gives 867 - 116 - 20 = 731. At 120
    // pixels with a 110 pixel column the result is -10, so 100 is used.
    const int width = ListView->width() - ListView->horizontalHeader()->sectionSize(0) - 20;
    // A list narrower than the Timestamp column still shows a usable Data column.
    ListView->horizontalHeader()->resizeSection(1, width > 0 ? width : 100);
}
