#pragma once

#include "datetimetext.h"
#include "displayoptions.h"

#include <QString>

// A row's Timestamp text in each TimeFormat, milliseconds or not as the DateTimeText says:
//   DateTime       the date-time text (DateTimeText::dateTimeText)
//   TimeOnly       the locale's long time without its zone; with milliseconds hh:mm:ss.zzz
//   SinceStart     "+h:mm:ss" after the log's first row ("+0:00:05", "+0:00:05.250")
//   SincePrevious  the same after the row before; the first row is "+0:00:00"
// A clock set back gives "-h:mm:ss". Without milliseconds, whole seconds (cut, not rounded).
class StampText
{
public:
    explicit StampText(const DateTimeText &texts)
        : m_texts(texts)
    { }

    // `reference` is the first row's stamp or the previous row's, as the format asks.
    QString text(TimeFormat format, DateTimeText::WallClock stamp, DateTimeText::WallClock reference) const;
    // A text as wide as the widest of the format, to size a column by.
    QString sample(TimeFormat format) const;

    static QString elapsedText(qint64 milliseconds, bool withMilliseconds);

private:
    QString timeOfDayText(DateTimeText::WallClock stamp) const;

    const DateTimeText &m_texts;
};
