/*
 * Joins two or three lines: the port and the row count are always there, while the time span is
 * left out for an empty log and is a single timestamp for one row.
 */
#include "archivedlogsummary.h"

#include "datetimetext.h"
#include "rowmodel.h"

#include <QCoreApplication>
#include <QStringList>

QString archivedLogSummary(const RowModel &rows, const QString &port, const QString &baudRate)
{
    QStringList lines { QCoreApplication::translate("ArchivedLog", "%1 at %2 baud").arg(port, baudRate) };
    const qsizetype count = rows.storedRowCount();
    if (count > 0) {
        const qsizetype last = count - 1;
        QString span = rows.timestampText(0);
        if (last > 0) {
            // A log that runs past midnight shows both timestamps in full, since a bare time would
            // seem to belong to the first day.
            const bool sameDay = rows.timestamp(0).date() == rows.timestamp(last).date();
            span += QStringLiteral(" \u2013 ")
                + (sameDay ? timeText(rows.timestamp(last).time(), rows.locale()) : rows.timestampText(last));
        }
        lines.append(span);
    }
    lines.append(count == 1 ? QCoreApplication::translate("ArchivedLog", "1 row")
                            : QCoreApplication::translate("ArchivedLog", "%1 rows").arg(rows.locale().toString(count)));
    return lines.join(QLatin1Char('\n'));
}
