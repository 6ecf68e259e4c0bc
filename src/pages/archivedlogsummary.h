#pragma once

#include <QString>

class RowModel;

// The tooltip of an archived page's tab: the port and baud rate the log came from (as the
// port's button names them), its first and last timestamps as the rows show them (the date
// once when both fall on one day), and how many rows it holds, in the rows' locale. For example:
//   pts/3 at 9600 baud
//   15/12/26 12:00:01 – 12:05:40
//   2,345 rows
QString archivedLogSummary(const RowModel &rows, const QString &port, const QString &baudRate);
