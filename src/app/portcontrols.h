#pragma once

#include "portbutton.h"
#include "portmenuentries.h"
#include "portnames.h"

#include <QObject>
#include <QStringList>

#include <functional>

class MousePressButton;
class PortConnection;
class QAction;
class QMenu;
class QPoint;
class QWidget;

// One port's buttons on the window's button panel: the port button with its menu of the
// system's devices and "Other...", the baud button with its rates, "Other..." and the line
// settings, their keys (Alt+P, Alt+B), check marks, captions and tooltips, the port's state
// as an icon. Every choice goes to the PortConnection; nothing here keeps port state.
//
// The panel places the buttons: it lays out all of its buttons side by side.
class PortControls : public QObject
{
    Q_OBJECT

public:
    using PortLister = std::function<QList<PortNames::SystemPort>()>;

    // The buttons and menus are made on `panel`; `listPorts` gives the devices the port menu offers.
    PortControls(PortConnection &connection, PortLister listPorts, QWidget *panel);

    PortButton *portButton() const { return m_portButton; }
    MousePressButton *baudButton() const { return m_baudButton; }

    // The captions show the port and rate set now (at start-up; afterwards a caption changes
    // only with an opening that worked).
    void showSettings();

private:
    void createMenus();
    void choosePort(const QPoint &pos);
    void chooseBaudRate(const QPoint &pos);
    void rebuildPortMenu();
    void updateCheckMarks();
    void changePortNumber(quint16 number);
    void changeDevicePath(const QString &path);
    void askForDevicePath();
    void changeBaudRate(qint32 rate);
    void askBaudRate();
    void changeLineSettings();
    void showState();

    PortConnection &m_connection;
    PortLister m_listPorts;
    QWidget *m_panel = nullptr; // what the questions are asked over
    QList<PortMenuEntry> m_portMenuEntries; // what the port menu shows now
    QStringList m_menuNetworkPorts; // the recent network ports it shows
    QList<QAction *> m_networkPortActions; // remade with the port menu
    PortButton *m_portButton = nullptr;
    MousePressButton *m_baudButton = nullptr;
    QMenu *m_portMenu = nullptr;
    QMenu *m_baudMenu = nullptr;
    QAction *m_otherBaudAction = nullptr;
    QAction *m_otherPortAction = nullptr; // remade with the port menu
};
