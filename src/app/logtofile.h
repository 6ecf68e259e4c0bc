#pragma once

#include "keptsettings.h"
#include "settings.h"

#include <QObject>
#include <QString>

class CaptureSession;
class QAction;
class QFileDialog;
class QMenu;
class QWidget;
class RowLogFile;

// The list's "Log to File...": the menu entry, the dialog that picks the file, the logger that
// appends every closed row to it, and the Log File key. Failures of the file come as failed(),
// once each; the entry is unchecked when logging stopped.
class LogToFile : public QObject
{
    Q_OBJECT

public:
    // The entry goes at the end of `menu`; the dialog opens over `dialogParent`.
    LogToFile(CaptureSession &session, QMenu &menu, QWidget &dialogParent);

    // Starts logging to the file the settings name, if any.
    void applySettings(const Settings &settings);
    // The Log File key when the file had it or the user chose.
    void writeSettings(Settings &settings) const;

    // True for any name of the file rows are being logged to.
    bool writesTo(const QString &path) const;
    // Writes the open row as well: at shut-down.
    void finish();

Q_SIGNALS:
    void failed(const QString &message);
    // The user switched logging on or off.
    void settingsChanged();

private:
    void toggle();
    void start(const QString &path);

    RowLogFile *m_rowLog = nullptr;
    QAction *m_action = nullptr;
    QFileDialog *m_dialog = nullptr;
    QString m_path; // the file rows go to when logging; empty: off
    KeptSettings m_keptKeys;
};
