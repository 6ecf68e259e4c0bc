#pragma once

#include "linesettings.h"

#include <QDialog>

#include <optional>

class QCheckBox;
class QComboBox;

// The baud menu's "Line settings...": framing, flow control and the DTR and RTS levels. A port
// they do not reach (a raw TCP port: bytes only) gets a note saying so; the choices stay, kept
// for a port they reach.
class LineSettingsDialog : public QDialog
{
    Q_OBJECT

public:
    explicit LineSettingsDialog(const LineSettings &current, QWidget *parent = nullptr, bool applies = true);

    LineSettings chosen() const;

    // Runs the dialog modally; nothing when it was cancelled.
    static std::optional<LineSettings> ask(const LineSettings &current, QWidget *parent, bool applies = true);

private:
    LineSettings m_current;
    QComboBox *m_dataBits = nullptr;
    QComboBox *m_parity = nullptr;
    QComboBox *m_stopBits = nullptr;
    QComboBox *m_flowControl = nullptr;
    QCheckBox *m_dtr = nullptr;
    QCheckBox *m_rts = nullptr;
};
