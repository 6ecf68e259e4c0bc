// Appending every row to a file as it closes: the list's "Log to File..." and its setting.
#include "mainwindow.h"

#include "fixedtexts.h"

#include "capturesession.h"
#include "errorreport.h"
#include "logfiledialog.h"
#include "logpages.h"
#include "rowlogfile.h"

#include <QAction>
#include <QFileDialog>
#include <QMenu>

void MainWindow::createLogFileAction()
{
    m_rowLog = new RowLogFile(*m_session, this);
    m_rowLog->setObjectName(QStringLiteral("rowLog"));
    // setChecked() does not emit triggered, so clearing the mark here does not run toggleLogFile()
    // again.
    connect(m_rowLog, &RowLogFile::failed, this, [this](const QString &message) {
        m_logToFileAction->setChecked(false);
        ErrorReport::show(message);
    });
    connect(m_rowLog, &RowLogFile::replaced, this, &ErrorReport::show);

    m_logToFileAction = m_logPages->logMenu()->addAction(FixedText::Window::logToFile.toString());
    m_logToFileAction->setObjectName(QStringLiteral("logToFileAction"));
    m_logToFileAction->setCheckable(true);
    connect(m_logToFileAction, &QAction::triggered, this, &MainWindow::toggleLogFile);

    m_logFileDialog = newLogFileDialog(QStringLiteral("logFileDialog"), this);
    // Rows are appended to an existing file, never replacing it: nothing to confirm.
    m_logFileDialog->setOption(QFileDialog::DontConfirmOverwrite);
}

// The branch follows the row log and not the check mark, because Qt has already flipped the mark
// by the time triggered arrives.
void MainWindow::toggleLogFile()
{
    if (m_rowLog->isActive()) {
        m_rowLog->stop();
        m_logFilePath.clear();
        m_keptKeys.userSet(OptionalKey::LogFile, true);
    } else {
        // A path can be left over while logging is off, for example after a start that failed; the
        // dialog then offers it again.
        if (!m_logFilePath.isEmpty())
            m_logFileDialog->selectFile(m_logFilePath);
        if (m_logFileDialog->exec() == QDialog::Accepted && !m_logFileDialog->selectedFiles().isEmpty()) {
            m_logFilePath = m_logFileDialog->selectedFiles().constFirst();
            m_keptKeys.userSet(OptionalKey::LogFile, true);
            startLogFile(m_logFilePath);
        }
    }
    // Puts right the mark Qt flipped: with logging off, a click checks the entry, and Cancel
    // leaves the log inactive, so it is unchecked here.
    m_logToFileAction->setChecked(m_rowLog->isActive());
    saveChangedSettings();
}

// Neither remembers the path nor saves the settings; that is left to the caller.
void MainWindow::startLogFile(const QString &path)
{
    m_rowLog->start(path);
    m_logToFileAction->setChecked(m_rowLog->isActive());
}
