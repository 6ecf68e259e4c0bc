#pragma once

#include <QByteArray>

class LogLines;
class QItemSelectionModel;

// Copying a log's selected rows, the same for the current log and an archived page.
namespace LogCopy {

// The selected rows' lines in row order, whatever order they were selected in, each
// followed by LF.
QByteArray selectedLines(const LogLines &lines, const QItemSelectionModel &selection);

// Puts selectedLines() on the clipboard, as 8-bit text; an empty selection empties it.
void copySelectedLines(const LogLines &lines, const QItemSelectionModel &selection);

} // namespace LogCopy
