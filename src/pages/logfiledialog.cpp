/*
 * Builds a file dialog in save mode; showing it, reading the chosen path and, without a parent,
 * deleting it are left to the caller.
 */
#include "logfiledialog.h"

#include "fixedtexts.h"

#include <QFileDialog>

QFileDialog *newLogFileDialog(const QString &objectName, QWidget *parent)
{
    auto *dialog = new QFileDialog(parent);
    dialog->setObjectName(objectName);
    dialog->setAcceptMode(QFileDialog::AcceptSave);
    dialog->setDefaultSuffix(FixedText::Window::logSuffix.toString());
    dialog->setNameFilters(
        { FixedText::Window::logFilesFilter.toString(), FixedText::Window::allFilesFilter.toString() });
    return dialog;
}
