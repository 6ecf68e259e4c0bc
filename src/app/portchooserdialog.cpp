#include "portchooserdialog.h"

#include <QComboBox>
#include <QDialogButtonBox>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

PortChooserDialog::PortChooserDialog(const QList<ComPort::PortChoice> &ports, QWidget *parent)
    : QDialog(parent)
    , m_ports(new QComboBox(this))
    , m_choices(ports)
{
    setWindowTitle(QStringLiteral("Select Port"));
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(new QLabel(QStringLiteral("The configured serial port is not valid."), this));
    layout->addWidget(new QLabel(QStringLiteral("Please choose another port."), this));
    for (const ComPort::PortChoice &port : ports)
        m_ports->addItem(port.name, int(port.number));
    m_ports->setAccessibleName(QStringLiteral("Serial port"));
    layout->addWidget(m_ports);
    auto *buttons = new QDialogButtonBox(this);
    QPushButton *ok = buttons->addButton(QStringLiteral("OK"), QDialogButtonBox::AcceptRole);
    buttons->addButton(QStringLiteral("Cancel"), QDialogButtonBox::RejectRole);
    ok->setDefault(true);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    layout->addWidget(buttons);
}

std::optional<quint16> PortChooserDialog::chosenPort() const
{
    if (m_ports->currentIndex() < 0)
        return std::nullopt;
    return quint16(m_ports->currentData().toUInt());
}

ComPort::ChooserResult PortChooserDialog::choose(const QList<ComPort::PortChoice> &ports, QWidget *parent)
{
    PortChooserDialog dialog(ports, parent);
    using Outcome = ComPort::ChooserResult::Outcome;
    if (dialog.exec() != QDialog::Accepted)
        return {Outcome::Cancelled, 0};
    const std::optional<quint16> port = dialog.chosenPort();
    if (!port)
        return {Outcome::NothingToChoose, 0};
    return {Outcome::Chosen, *port};
}
