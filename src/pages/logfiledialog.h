#pragma once

class QFileDialog;
class QString;
class QWidget;

// A dialog choosing a file to save a log to: "Log files (*.log)" first, then all files, and
// the .log suffix added to a name typed without one.
QFileDialog *newLogFileDialog(const QString &objectName, QWidget *parent);
