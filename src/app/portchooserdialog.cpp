/*
 * Asks the user to pick a serial port and returns either its number or a text saying why there is
 * none. choose() reads the system's ports, runs the dialog over them and turns each way it can end
 * into a Choice. The port number travels as the data of its combo box entry, from the constructor
 * to chosenPort().
 */
#include "portchooserdialog.h"

#include "dialogtitle.h"
#include "fixedtexts.h"

#include <QComboBox>
#include <QDialogButtonBox>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include <exception>

PortChooserDialog::PortChooserDialog(const QList<PortNames::SystemPort> &ports, QWidget *parent)
    : QDialog(parent)
    , m_ports(new QComboBox(this))
{
    setWindowTitle(FixedText::PortChooser::title.toString());
    DialogTitle::keepWhole(*this);
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(new QLabel(FixedText::PortChooser::notValid.toString(), this));
    layout->addWidget(new QLabel(FixedText::PortChooser::chooseAnother.toString(), this));
    int usbDevice = -1;
    for (const PortNames::SystemPort &port : ports) {
        if (port.number == 0)
            continue; // the chooser picks a port number
        // Only the first USB device counts. Its index is taken from the combo box and not from the
        // list, because skipped ports shift the two apart: after one port numbered 0, a device
        // second in the list is entry 0.
        if (usbDevice < 0 && PortNames::isUsbSerialDevice(port.path))
            usbDevice = m_ports->count();
        m_ports->addItem(PortNames::displayName(port.number), int(port.number));
    }
    // A USB adapter is far likelier the port wanted than the machine's own (often console) ports.
    if (usbDevice >= 0)
        m_ports->setCurrentIndex(usbDevice);
    m_ports->setAccessibleName(QStringLiteral("Serial port"));
    layout->addWidget(m_ports);
    auto *buttons = new QDialogButtonBox(this);
    QPushButton *ok = buttons->addButton(FixedText::PortChooser::ok.toString(), QDialogButtonBox::AcceptRole);
    buttons->addButton(FixedText::PortChooser::cancel.toString(), QDialogButtonBox::RejectRole);
    ok->setDefault(true);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    layout->addWidget(buttons);
}

std::optional<quint16> PortChooserDialog::chosenPort() const
{
    // A combo box without entries has the current index -1.
    if (m_ports->currentIndex() < 0)
        return std::nullopt;
    return quint16(m_ports->currentData().toUInt());
}

PortChooserDialog::Choice PortChooserDialog::choose(QWidget *parent)
{
    QList<PortNames::SystemPort> ports;
    try {
        ports = PortNames::systemPorts();
    } catch (const std::exception &e) {
        // The system's device table could not be read (a damaged registry value on Windows).
        return { std::nullopt, QString::fromUtf8(e.what()) };
    }
    PortChooserDialog dialog(ports, parent);
    const QString cancelled = FixedText::PortChooser::cancelled.toString();
    if (dialog.exec() != QDialog::Accepted)
        return { std::nullopt, cancelled };
    const std::optional<quint16> port = dialog.chosenPort();
    // The OK button works with an empty list too, so an accepted dialog may still have no port.
    if (!port)
        return { std::nullopt, FixedText::PortChooser::nothingToChoose.toString() };
    if (*port == 0)
        return { std::nullopt, cancelled };
    return { port, {} };
}
