// The list's font and colours, and the time server button.
#include "mainwindow.h"

#include "fixedtexts.h"

#include "loglistview.h"
#include "logpages.h"
#include "sntpclient.h"
#include "tcolor.h"

#include <QColorDialog>
#include <QFontDialog>
#include <QInputDialog>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QScopeGuard>

void MainWindow::chooseFont()
{
    LogListView *list = m_logPages->currentLog();
    m_fontDialog->setCurrentFont(list->font());
    m_fontDialog->exec();
    // On Cancel the dialog still holds the list's own font, so nothing changes.
    list->setFont(m_fontDialog->result() == QDialog::Accepted ? m_fontDialog->selectedFont() : list->font());
}

// The colour is kept in its TColor form and turned into a QColor only for the dialog, with the
// palette's help. Cancel returns before anything is set or saved.
void MainWindow::chooseTextColor()
{
    m_colorDialog->setCurrentColor(TColor::toColor(m_listTextColor, palette()));
    if (m_colorDialog->exec() != QDialog::Accepted)
        return;
    // Both colours are set together, so the background is passed on unchanged.
    setListColors(TColor::fromColor(m_colorDialog->selectedColor()), m_listBackgroundColor);
    saveChangedSettings();
}

void MainWindow::chooseBackgroundColor()
{
    m_colorDialog->setCurrentColor(TColor::toColor(m_listBackgroundColor, palette()));
    if (m_colorDialog->exec() != QDialog::Accepted)
        return;
    // The mirror case: here the text colour is passed on unchanged.
    setListColors(m_listTextColor, TColor::fromColor(m_colorDialog->selectedColor()));
    saveChangedSettings();
}

// Other mouse buttons do nothing.
void MainWindow::timeButtonPressed(Qt::MouseButton button)
{
    if (button == Qt::LeftButton)
        syncClock();
    else if (button == Qt::RightButton)
        askForTimeServer();
}

void MainWindow::syncClock()
{
    // Also when the query fails or throws: only success shows a box.
    const auto keepOutcome = qScopeGuard([this] {
        // The guard runs on leaving the function, so after a success the tooltip changes only once
        // the box is closed. The text starts again from syncToolTip(), so a new outcome replaces
        // the last one instead of being added below it.
        m_syncButton->setToolTip(syncToolTip() + u'\n' + tr("Last: %1").arg(m_timeClient->lastOutcome().text()));
    });
    if (!m_timeClient->syncTime())
        return;
    QMessageBox box(QMessageBox::NoIcon, FixedText::Window::title.toString(),
        FixedText::Window::timeSynchronized.toString(), QMessageBox::Ok, this);
    box.exec();
}

QString MainWindow::syncToolTip()
{
    return tr("Set the clock from the time server; right press to change the server");
}

void MainWindow::askForTimeServer()
{
    QInputDialog input(this);
    input.setWindowTitle(FixedText::Window::timeServerTitle.toString());
    input.setLabelText(FixedText::Window::timeServerPrompt.toString());
    // Setting the text also makes the dialog create its line edit, which the search below relies
    // on.
    input.setTextValue(m_timeClient->host());
    if (auto *edit = input.findChild<QLineEdit *>()) {
        // A longer host name already in the field is cut to 255 characters too.
        edit->setMaxLength(255);
        edit->selectAll();
    }
    if (input.exec() != QDialog::Accepted)
        return;
    // The host must be set before saving, as the settings are gathered from the time client.
    m_timeClient->setHost(input.textValue());
    saveChangedSettings();
}
