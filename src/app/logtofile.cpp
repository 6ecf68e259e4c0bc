/*
 * Ties the menu entry, the file dialog and the row logger together and remembers the chosen file
 * for the settings. Logging begins through start(), either from applySettings() or from a click
 * handled by toggle(). The logger's own state is the truth: after each start or click the check
 * mark is set from it.
 */
#include "logtofile.h"

#include "fixedtexts.h"
#include "logfiledialog.h"
#include "rowlogfile.h"

#include <QAction>
#include <QFileDialog>
#include <QMenu>

LogToFile::LogToFile(CaptureSession &session, QMenu &menu, QWidget &dialogParent)
    : QObject(&dialogParent)
    , m_rowLog(new RowLogFile(session, this))
    , m_action(menu.addAction(FixedText::Window::logToFile.toString()))
    , m_dialog(newLogFileDialog(QStringLiteral("logFileDialog"), &dialogParent))
{
    m_rowLog->setObjectName(QStringLiteral("rowLog"));
    // The entry is unchecked before the message goes on, so a receiver of failed() already finds
    // it right.
    connect(m_rowLog, &RowLogFile::failed, this, [this](const QString &message) {
        m_action->setChecked(false);
        emit failed(message);
    });
    connect(m_rowLog, &RowLogFile::replaced, this, &LogToFile::failed);

    m_action->setObjectName(QStringLiteral("logToFileAction"));
    m_action->setCheckable(true);
    // triggered() comes from the user's click and not from setChecked(), so the calls that correct
    // the check mark do not lead back into toggle().
    connect(m_action, &QAction::triggered, this, &LogToFile::toggle);

    // Rows are appended to an existing file, never replacing it: nothing to confirm.
    m_dialog->setOption(QFileDialog::DontConfirmOverwrite);
}

void LogToFile::applySettings(const Settings &settings)
{
    m_keptKeys = KeptSettings(settings);
    m_path = settings.logFile.value_or(QString());
    if (!m_path.isEmpty())
        start(m_path);
}

void LogToFile::writeSettings(Settings &settings) const
{
    // The path goes through the kept keys, which decide whether it is written, and only the log
    // file key is copied to `settings`.
    Settings live;
    live.logFile = m_path;
    settings.logFile = m_keptKeys.toWrite(live).logFile;
}

bool LogToFile::writesTo(const QString &path) const
{
    return m_rowLog->writesTo(path);
}

void LogToFile::finish()
{
    m_rowLog->finish();
}

void LogToFile::toggle()
{
    // The click has already flipped the check mark, so the logger is asked instead.
    if (m_rowLog->isActive()) {
        m_rowLog->stop();
        m_path.clear();
        m_keptKeys.userSet(OptionalKey::LogFile, true);
    } else {
        if (!m_path.isEmpty())
            m_dialog->selectFile(m_path);
        if (m_dialog->exec() == QDialog::Accepted && !m_dialog->selectedFiles().isEmpty()) {
            m_path = m_dialog->selectedFiles().constFirst();
            m_keptKeys.userSet(OptionalKey::LogFile, true);
            start(m_path);
        }
    }
    // This also undoes the flipped mark when the dialog was cancelled or the file could not be
    // opened.
    m_action->setChecked(m_rowLog->isActive());
    emit settingsChanged();
}

void LogToFile::start(const QString &path)
{
    m_rowLog->start(path);
    m_action->setChecked(m_rowLog->isActive());
}
