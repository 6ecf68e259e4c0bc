#pragma once

#include "capturemode.h"
#include "comport.h"
#include "portmenuentries.h"
#include "portnames.h"

#include <QDateTime>
#include <QPointer>
#include <QWidget>

#include <functional>
#include <memory>
#include <vector>

class ArchivedPage;
class CaptureClock;
class CaptureSession;
class ClockSetter;
class FrozenLogView;
class MousePressButton;
class QAction;
class QColorDialog;
class QFileDialog;
class QFontDialog;
class QMenu;
class QPushButton;
class QTabWidget;
class LogListView;
class RowModel;
class SntpClient;
struct ArchivedLog;
struct Settings;

// The one window. It lays out the controls, wires the serial port, the capture rules,
// the pages and the clock together, and forwards each event to a handler of a few lines;
// the rules themselves live in the subsystems.
class Form1 : public QWidget
{
    Q_OBJECT

public:
    // What tests replace: the clock rows are stamped with and what sets the system time.
    struct Dependencies
    {
        const CaptureClock *clock = nullptr; // default: the system clock
        ClockSetter *clockSetter = nullptr; // default: the operating system's
        // The serial devices the port menu offers; default: the ones the system lists.
        std::function<QList<PortNames::SystemPort>()> listPorts;
    };

    explicit Form1(QWidget *parent = nullptr);
    explicit Form1(Dependencies dependencies, QWidget *parent = nullptr);
    ~Form1() override;

    static constexpr int BaudRates[] = {2400, 4800, 9600, 19200, 38400, 57600, 115200};
    static constexpr QRect LayoutBounds{191, 107, 867, 638};
    static constexpr qint32 LayoutListColor = 15335165;

    // Start-up and shut-down, callable from tests.
    void FormCreate();
    void FormClose();

    // Controls, components and state named as the program's design names them.
    QWidget *Panel1 = nullptr;
    MousePressButton *ButtonComport = nullptr;
    MousePressButton *ButtonBaudrate = nullptr;
    MousePressButton *ButtonProtocol = nullptr;
    QPushButton *ButtonFont = nullptr;
    QPushButton *ButtonFGColor = nullptr;
    QPushButton *ButtonBGColor = nullptr;
    QPushButton *ButtonClearClose = nullptr;
    QPushButton *ButtonExport = nullptr;
    MousePressButton *ButtonSync = nullptr;
    QTabWidget *PageControl = nullptr;
    QWidget *TabSheetStartup = nullptr;
    LogListView *ListView = nullptr;
    QFontDialog *FontDialog1 = nullptr;
    QColorDialog *ColorDialog1 = nullptr;
    QFileDialog *SaveDialog1 = nullptr;
    ComPort *ApdComPort1 = nullptr;
    QMenu *PopupMenu3 = nullptr;
    QAction *Copy1 = nullptr;
    QAction *SelectAll1 = nullptr;
    QMenu *PopupMenuProtocol = nullptr;
    QAction *Text1 = nullptr;
    QAction *Binary1 = nullptr;
    QMenu *PopupMenuBaudrate = nullptr;
    QMenu *PopupMenuComport = nullptr;
    SntpClient *IdSNTP1 = nullptr;
    QAction *NewPage = nullptr;
    QAction *ClosePage = nullptr;
    QAction *BaudRateChange = nullptr;
    QAction *ComPortChange = nullptr;
    std::vector<QPointer<FrozenLogView>> MemoList;

    CaptureSession &session() const { return *m_session; }
    // The current log.
    RowModel &rows() const;
    qint32 listTextColor() const { return m_listTextColor; }
    qint32 listBackgroundColor() const { return m_listBackgroundColor; }
    void setListTextColor(qint32 color);
    void setListBackgroundColor(qint32 color);
    QString settingsPath() const { return m_settingsPath; }
    QAction *boundClearCloseAction() const { return m_boundClearClose; }

    // Handlers.
    void ApdComPort1TriggerAvail(ComPort &CP, qsizetype Count);
    void ApdComPort1TriggerModemStatus(ComPort &Sender);
    void NewPageExecute();
    void ClosePageExecute();
    void PageControlChange();
    void ButtonExportClick();
    void exportPageTo(const QString &path);
    void Copy1Click();
    void SelectAll1Click();
    void ButtonComportMouseDown(Qt::MouseButton button, const QPoint &pos);
    void ButtonBaudrateMouseDown(Qt::MouseButton button, const QPoint &pos);
    void ButtonProtocolMouseDown(Qt::MouseButton button, const QPoint &pos);
    void BaudRateChangeExecute(QAction *Sender);
    void ComPortChangeExecute(QAction *Sender);
    void ProtocolClick(QAction *Sender);
    void ButtonSyncMouseDown(Qt::MouseButton button, const QPoint &pos);
    void ButtonFontClick();
    void ButtonFGColorClick();
    void ButtonBGColorClick();
    void FormResize();
    void ReadSettings();
    void WriteSettings();

    // Rebuilds the port menu from the system's serial devices.
    void rebuildPortMenu();
    // "Text", "Binary", or empty for any other capture mode.
    static QString modeCaption(CaptureMode mode);

protected:
    void closeEvent(QCloseEvent *event) override;
    void showEvent(QShowEvent *event) override;
    bool event(QEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void createLayout();
    void createComponents();
    void createPageActions();
    void bindClearClose(QAction *action);
    void applyListColors();
    void onRowsPublished(int added);
    // Opens the port, asking for one first when the port number is 0; false (reported) on failure.
    bool openPort();
    void openMenuAt(QMenu *menu, QWidget *button, const QPoint &pos);
    void updateCheckMarks();
    void appendLossMarker(const ComPort::DataLoss &loss);
    void addArchivedPage(ArchivedLog log);
    Settings currentSettings() const;
    void placeWindow(const QRect &outerBounds);
    void fitFrameToWantedSize();
    QRect outerBoundsForSaving() const;

    std::unique_ptr<ClockSetter> m_ownClockSetter;
    std::function<QList<PortNames::SystemPort>()> m_listPorts;
    QList<PortMenuEntry> m_portMenuEntries; // what the port menu shows now
    CaptureSession *m_session = nullptr;
    QAction *m_boundClearClose = nullptr;
    qint32 m_listTextColor = qint32(0x80000008u);
    qint32 m_listBackgroundColor = LayoutListColor;
    QString m_settingsPath;
    QString m_lastExportPath;
    QString m_lastExportFilter;
    QSize m_wantedOuterSize;
};
