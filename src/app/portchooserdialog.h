#pragma once

#include "portnames.h"

#include <QDialog>

#include <optional>

class QComboBox;

// Asked when the configured port number is 0: pick one of the ports that exist.
class PortChooserDialog : public QDialog
{
    Q_OBJECT

public:
    explicit PortChooserDialog(const QList<PortNames::SystemPort> &ports, QWidget *parent = nullptr);

    // The chosen port, or nothing when the list is empty.
    std::optional<quint16> chosenPort() const;

    // What asking came to: a port number, or the text telling the user why there is none.
    struct Choice
    {
        std::optional<quint16> number;
        QString refusal;
    };
    // Runs the dialog modally over the system's serial devices.
    static Choice choose(QWidget *parent);

private:
    QComboBox *m_ports = nullptr;
};
