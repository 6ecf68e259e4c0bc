#pragma once

#include "comport.h"

#include <QDialog>

class QComboBox;

// Asked when the configured port number is 0: pick one of the ports that exist.
class PortChooserDialog : public QDialog
{
    Q_OBJECT

public:
    PortChooserDialog(const QList<ComPort::PortChoice> &ports, QWidget *parent = nullptr);

    // The chosen port, or nothing when the list is empty.
    std::optional<quint16> chosenPort() const;

    // Runs the dialog modally; the ComPort's chooser callback.
    static ComPort::ChooserResult choose(const QList<ComPort::PortChoice> &ports, QWidget *parent);

private:
    QComboBox *m_ports = nullptr;
    QList<ComPort::PortChoice> m_choices;
};
