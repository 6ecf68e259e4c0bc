// Start-up and shut-down of the window, and the settings it keeps between runs.
#include "mainwindow.h"

#include "capturesession.h"
#include "comport.h"
#include "errorreport.h"
#include "logpages.h"
#include "logtofile.h"
#include "modecontrols.h"
#include "portcapture.h"
#include "portconnection.h"
#include "portcontrols.h"
#include "settings.h"
#include "settingserror.h"
#include "sntpclient.h"
#include "windowbounds.h"

#include <QAction>
#include <QCloseEvent>
#include <QGuiApplication>
#include <QScreen>

void MainWindow::startUp()
{
    // The settings file is the one in the folder the program was started in, for the whole run.
    m_settingsStore = SettingsStore(settingsFilePath());
    readSettings();

    // A port that cannot be opened is reported before the window shows; start-up goes on
    // so that the menus and the pages exist.
    m_connection->open();
    m_portControls->showSettings();
    m_modeControls->showMode();
    m_logPages->setSource(logSource());

    // Armed now when the port is open, else at the first opening that succeeds.
    m_connection->port().watchModemLines(MarkedModemLines);
}

void MainWindow::closeEvent(QCloseEvent *event)
{
    shutDown();
    QWidget::closeEvent(event);
}

void MainWindow::shutDown()
{
    // Nothing at shut-down is worth a message but a setting the file cannot hold: the first
    // failing step ends it quietly.
    try {
        // The open row goes to the log file too; first, since it never throws and a failing step would skip it.
        m_logToFile->finish();
        m_connection->close();
        m_timeClient->deactivate();
        writeSettings();
    } catch (...) { }
}

Settings MainWindow::currentSettings() const
{
    Settings settings;
    m_connection->writeSettings(settings);
    settings.protocol = qint32(m_session->mode());
    settings.fgColor = m_listTextColor;
    settings.bgColor = m_listBackgroundColor;
    const QRect bounds = m_placement.outerBoundsForSaving();
    settings.left = bounds.left();
    settings.top = bounds.top();
    settings.width = bounds.width();
    settings.height = bounds.height();
    settings.ntpServer = m_timeClient->host();
    Settings live;
    live.milliseconds = m_logPages->showsMilliseconds();
    live.timeFormat = qint32(m_logPages->timeFormat());
    const DataOptions shown = m_logPages->dataOptions();
    live.hexAscii = shown.hexWithAscii;
    live.utf8 = shown.utf8;
    live.ansiColours = shown.ansiColours;
    live.visibleDel = shown.visibleDel;
    const Settings kept = m_keptKeys.toWrite(live);
    settings.milliseconds = kept.milliseconds;
    settings.timeFormat = kept.timeFormat;
    settings.hexAscii = kept.hexAscii;
    settings.utf8 = kept.utf8;
    settings.ansiColours = kept.ansiColours;
    settings.visibleDel = kept.visibleDel;
    m_logToFile->writeSettings(settings);
    return settings;
}

void MainWindow::readSettings()
{
    Settings settings = currentSettings();
    m_settingsStore.read(settings);
    m_connection->applySettings(settings);
    m_session->setMode(CaptureMode(settings.protocol));
    setListColors(settings.fgColor, settings.bgColor);
    const QRect desktop = screen() ? screen()->virtualGeometry() : QRect();
    const QRect bounds = WindowBounds::fromSettings(
        settings.left, settings.top, settings.width, settings.height, desktop, DefaultBounds.size());
    QList<QRect> availableAreas;
    for (const QScreen *each : QGuiApplication::screens())
        availableAreas.append(each->availableGeometry());
    const QScreen *primary = QGuiApplication::primaryScreen();
    m_placement.place(
        WindowBounds::ontoScreens(bounds, availableAreas, primary ? primary->availableGeometry() : QRect()));
    m_timeClient->setHost(settings.ntpServer);
    m_keptKeys = KeptSettings(settings);
    if (settings.milliseconds)
        m_logPages->setShowsMilliseconds(*settings.milliseconds);
    if (settings.timeFormat)
        m_logPages->setTimeFormat(TimeFormat(*settings.timeFormat));
    m_logPages->setDataOptions({ settings.hexAscii.value_or(false), settings.utf8.value_or(false),
        settings.ansiColours.value_or(false), settings.visibleDel.value_or(false) });
    m_logToFile->applySettings(settings);
}

namespace {

// After the save: the other settings are on disk before the message waits for the user.
void showRefusals(const QStringList &refused)
{
    if (!refused.isEmpty())
        ErrorReport::show(refused.join(u'\n'));
}

} // namespace

void MainWindow::saveChangedSettings()
{
    // As at close, a file that cannot be written is left as it is without a word: read-only is
    // how a user keeps one.
    try {
        showRefusals(m_settingsStore.save(currentSettings(), SavedBounds::File));
    } catch (const SettingsError &) { }
}

void MainWindow::writeSettings()
{
    showRefusals(m_settingsStore.save(currentSettings(), SavedBounds::Window));
}

void MainWindow::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    m_placement.fitFrame();
}

bool MainWindow::event(QEvent *event)
{
    const bool handled = QWidget::event(event);
    // A window manager tells the frame's size only after the window is mapped.
    if (event->type() == QEvent::Move || event->type() == QEvent::Resize)
        m_placement.fitFrame();
    return handled;
}
