// Clear: the current log goes to the pages.
#include "mainwindow.h"

#include "capturesession.h"
#include "comport.h"
#include "logpages.h"
#include "portconnection.h"

#include <optional>
#include <utility>

void MainWindow::archiveLog()
{
    if (std::optional<ArchivedLog> log = m_session->archiveLog())
        m_logPages->addArchivedPage(std::move(*log));
    // A port re-opened with new settings archives the log it ended: the next log comes from the
    // port as it is now.
    m_logPages->setSource(logSource());
}

LogSource MainWindow::logSource() const
{
    return { m_connection->caption(), m_connection->port().baudRate() };
}
