/*
 * Builds the one-line report of a sync attempt: the time of day, then a phrase chosen by `result`,
 * which also decides which of the other fields are read.
 */
#include "timesyncoutcome.h"

#include <QCoreApplication>

namespace {

QString tr(const char *text)
{
    return QCoreApplication::translate("TimeSyncOutcome", text);
}

// "+0.143" or "-2.010": an offset always shows which way the clock went.
QString signedSeconds(std::chrono::nanoseconds offset)
{
    // The sign comes from the exact nanosecond count; QString::number() writes a minus itself but
    // no plus, and an offset of 0 gives "+0.000".
    const QString number = QString::number(std::chrono::duration<double>(offset).count(), 'f', 3);
    return offset.count() >= 0 ? u'+' + number : number;
}

} // namespace

QString TimeSyncOutcome::text() const
{
    const QString when = at.toString(QStringLiteral("HH:mm:ss"));
    QString what;
    switch (result) {
    case Result::ClockSet:
        what = tr("clock set from %1, %2 s").arg(server, signedSeconds(offset));
        break;
    case Result::NoAnswer:
        // Format 'g' drops trailing zeros: a wait of 2500 ms reads "2.5", one of 3000 ms "3".
        what = tr("no answer from %1 within %2 s")
                   .arg(server, QString::number(std::chrono::duration<double>(wait).count(), 'g', 3));
        if (refusedReplies == 1)
            what += tr(" (1 reply came but could not be believed)");
        else if (refusedReplies > 1)
            what += tr(" (%1 replies came but could not be believed)").arg(refusedReplies);
        break;
    case Result::ClockNotSet:
        what = tr("%1 answered (%2 s), but the right to set the clock is missing").arg(server, signedSeconds(offset));
        break;
    case Result::Failed:
        // The line break inside a socket error's text would split the report. The replacement
        // works on a copy, since replace() changes its string in place.
        what = tr("%1: %2").arg(server, QString(failure).replace(QStringLiteral("\r\n"), QStringLiteral(": ")));
        break;
    }
    return when + QStringLiteral(": ") + what;
}
