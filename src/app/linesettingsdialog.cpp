/*
 * Shows the serial line settings as a form and turns the user's choices back into a LineSettings
 * value. The constructor fills the boxes from the current settings, and chosen() reads them back
 * over a copy of those settings. The link between the two is the position in each list: an entry's
 * index is the enum's value, or the number of data bits less 5. Reordering a caption list without
 * its enum would therefore silently change what is chosen. ask() wraps all this in one modal call.
 */
#include "linesettingsdialog.h"

#include "dialogtitle.h"
#include "fixedtexts.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLabel>
#include <QPushButton>
#include <QStandardItemModel>

namespace {

// termios has no 1.5 stop bits (the port would refuse to open); the Windows driver has them.
#ifdef Q_OS_UNIX
constexpr bool SystemHasOneAndHalfStopBits = false;
#else
constexpr bool SystemHasOneAndHalfStopBits = true;
#endif

// The captions are added in array order, so `current` is an index into that array. An index
// outside it leaves the box with no selection (-1), which chosen() takes as "keep the old value".
// The box has no parent until a layout takes it in.
template <std::size_t N> QComboBox *choiceBox(const QStringView (&captions)[N], int current, const QString &name)
{
    auto *box = new QComboBox;
    box->setObjectName(name);
    for (const QStringView caption : captions)
        box->addItem(caption.toString());
    box->setCurrentIndex(current);
    return box;
}

// Shown, so the list reads the same everywhere, but not offered; the tooltip says why.
void disableChoice(QComboBox *box, int index, const QString &reason)
{
    // A QComboBox uses a QStandardItemModel unless given another, and the cast covers the case
    // that it does not. A disabled item cannot be picked by the user but can still be the current
    // one, so a value set earlier stays visible.
    if (auto *model = qobject_cast<QStandardItemModel *>(box->model())) {
        if (QStandardItem *item = model->item(index))
            item->setEnabled(false);
    }
    box->setItemData(index, reason, Qt::ToolTipRole);
}

QCheckBox *levelBox(QStringView caption, bool raised, const QString &name)
{
    auto *box = new QCheckBox(caption.toString());
    box->setObjectName(name);
    box->setChecked(raised);
    return box;
}

} // namespace

LineSettingsDialog::LineSettingsDialog(const LineSettings &current, QWidget *parent, bool applies)
    : QDialog(parent)
    , m_current(current)
{
    using namespace FixedText;
    setObjectName(QStringLiteral("lineSettingsDialog"));
    setWindowTitle(LineDialog::title.toString());
    DialogTitle::keepWhole(*this);
    constexpr QStringView dataBits[] = { u"5", u"6", u"7", u"8" };
    // 5 to 8 data bits become indexes 0 to 3, so 8 selects the last entry. A value such as 9 gives
    // index 4, which does not exist, and the box stays unselected.
    m_dataBits = choiceBox(dataBits, current.dataBits - 5, QStringLiteral("dataBits"));
    // This list and the one for stop bits are the same arrays that the settings keys are read and
    // written with, so the dialog shows the spelling used in the file.
    m_parity = choiceBox(Settings::parityValues, int(current.parity), QStringLiteral("parity"));
    m_stopBits = choiceBox(Settings::stopBitsValues, int(current.stopBits), QStringLiteral("stopBits"));
    // A file's StopBits=1.5 still shows as chosen: the port's refusal tells the rest.
    if (!SystemHasOneAndHalfStopBits)
        disableChoice(m_stopBits, int(LineSettings::StopBits::OneAndHalf), LineDialog::noOneAndHalfStopBits.toString());
    m_flowControl = choiceBox(LineDialog::flowControlChoices, int(current.flowControl), QStringLiteral("flowControl"));
    m_dtr = levelBox(LineDialog::raiseDtr, current.dtr, QStringLiteral("dtr"));
    m_rts = levelBox(LineDialog::raiseRts, current.rts, QStringLiteral("rts"));

    // The boxes were made without a parent. Adding them to the dialog's layout makes them its
    // children, and they are deleted with it.
    auto *layout = new QFormLayout(this);
    layout->addRow(LineDialog::dataBits.toString(), m_dataBits);
    layout->addRow(LineDialog::parity.toString(), m_parity);
    layout->addRow(LineDialog::stopBits.toString(), m_stopBits);
    layout->addRow(LineDialog::flowControl.toString(), m_flowControl);
    layout->addRow(m_dtr);
    layout->addRow(m_rts);
    // Only the note depends on `applies`. The boxes stay enabled and chosen() reads them in the
    // same way.
    if (!applies) {
        auto *note = new QLabel(LineDialog::notApplied.toString(), this);
        note->setObjectName(QStringLiteral("lineSettingsNote"));
        note->setWordWrap(true);
        QFont small = note->font();
        small.setPointSizeF(small.pointSizeF() * 0.9);
        note->setFont(small);
        layout->addRow(note);
    }
    auto *buttons = new QDialogButtonBox(this);
    QPushButton *ok = buttons->addButton(PortChooser::ok.toString(), QDialogButtonBox::AcceptRole);
    buttons->addButton(PortChooser::cancel.toString(), QDialogButtonBox::RejectRole);
    ok->setDefault(true);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    layout->addRow(buttons);
}

LineSettings LineSettingsDialog::chosen() const
{
    // A value the dialog cannot show (data bits from elsewhere) stays as it was.
    LineSettings line = m_current;
    // Index -1 means nothing is selected, and the copied value then stands. Otherwise the 5 taken
    // off in the constructor is added again: index 2 gives 7 data bits. The three lists below
    // follow the same rule without an offset.
    if (m_dataBits->currentIndex() >= 0)
        line.dataBits = m_dataBits->currentIndex() + 5;
    if (m_parity->currentIndex() >= 0)
        line.parity = LineSettings::Parity(m_parity->currentIndex());
    if (m_stopBits->currentIndex() >= 0)
        line.stopBits = LineSettings::StopBits(m_stopBits->currentIndex());
    if (m_flowControl->currentIndex() >= 0)
        line.flowControl = LineSettings::FlowControl(m_flowControl->currentIndex());
    line.dtr = m_dtr->isChecked();
    line.rts = m_rts->isChecked();
    return line;
}

// An empty result means cancelled, which differs from accepting the form unchanged: that returns
// settings equal to `current`. The dialog lives on the stack, so chosen() must be read before the
// function returns.
std::optional<LineSettings> LineSettingsDialog::ask(const LineSettings &current, QWidget *parent, bool applies)
{
    LineSettingsDialog dialog(current, parent, applies);
    if (dialog.exec() != QDialog::Accepted)
        return std::nullopt;
    return dialog.chosen();
}
