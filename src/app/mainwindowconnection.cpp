// The port's connection state on its button, and bringing a lost port back.
#include "mainwindow.h"

#include "capturesession.h"
#include "comport.h"
#include "fixedtexts.h"
#include "mousepressbutton.h"
#include "portcapture.h"
#include "portreconnector.h"

#include <QStyle>

// Every signal connected here ends in updatePortState(), which reads the state afresh from the
// port and the reconnector, so the order in which they arrive doesn't matter. Both the port and
// its button must exist before this call.
void MainWindow::createReconnector()
{
    m_reconnector = new PortReconnector(*m_port, this);
    m_reconnector->setObjectName(QStringLiteral("reconnector"));
    // Small enough to leave the caption room on the narrow button.
    m_portButton->setIconSize(QSize(12, 12));
    // An error on a port that is still open is not kept, since the message serves only as the
    // reason shown for a closed port.
    connect(m_port, &ComPort::errorOccurred, this, [this](const QString &message) {
        if (!m_port->isOpen()) {
            m_portFailure = message;
            updatePortState();
        }
    });
    connect(m_reconnector, &PortReconnector::waitingStarted, this, &MainWindow::updatePortState);
    connect(m_reconnector, &PortReconnector::reopened, this, &MainWindow::updatePortState);
    connect(m_reconnector, &PortReconnector::stopped, this, &MainWindow::updatePortState);
    connect(m_reconnector, &PortReconnector::pseudoTerminalGone, this, &MainWindow::updatePortState);
    connect(m_reconnector, &PortReconnector::obstacleChanged, this, &MainWindow::updatePortState);
}

// The tests go from the strongest state to the weakest: an open port hides any old failure, and a
// stored failure shows only when nothing is being waited for and no pseudo terminal has gone.
QString MainWindow::connectionStateText() const
{
    if (m_port->isOpen())
        return tr("Open");
    if (m_reconnector->isWaiting()) {
        QString text
            = tr("Lost: %1; waiting for %2 to come back").arg(m_reconnector->lossReason(), m_reconnector->waitedPath());
        // At most one obstacle is added, and a known holder wins over another device being there.
        if (const std::optional<DeviceHolder> holder = m_reconnector->holder())
            text += QStringLiteral("; ")
                + FixedText::Port::heldBy.toString().arg(holder->name, QString::number(holder->pid));
        else if (m_reconnector->otherDeviceThere())
            text += QStringLiteral("; ") + FixedText::Port::otherDeviceThere.toString();
        return text;
    }
    if (m_reconnector->isPseudoTerminalGone())
        return FixedText::Port::pseudoTerminalGone.toString().arg(m_portButton->text());
    if (m_portFailure.isEmpty())
        return tr("Closed");
    return tr("Closed: %1").arg(m_portFailure);
}

void MainWindow::updatePortState()
{
    // Without this, a port that opened after a failure and was later closed normally would still
    // show the old message.
    if (m_port->isOpen())
        m_portFailure.clear();
    QStyle::StandardPixmap icon = QStyle::SP_MessageBoxCritical;
    if (m_port->isOpen())
        icon = QStyle::SP_DialogApplyButton;
    else if (m_reconnector->isWaiting())
        icon = QStyle::SP_BrowserReload;
    m_portButton->setIcon(style()->standardIcon(icon, nullptr, m_portButton));
    // Comes after the failure is cleared, because the tooltip text is built from it.
    updatePortToolTip();
}
