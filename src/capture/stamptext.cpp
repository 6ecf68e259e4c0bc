/*
 * Turns row stamps into the text for a chosen format, and supplies a sample text per format for
 * sizing a column. An invalid stamp gives an empty text; otherwise the format picks between the
 * shared date-time text, the time of day and the signed distance from the reference. Both
 * hand-built forms split a millisecond count by division and remainder, so they cut and never
 * round.
 */
#include "stamptext.h"

#include <QTime>

namespace {

constexpr qint64 MillisecondsPerDay = 86'400'000;

// Expects 0 to 99: a larger value would make the first character something other than a digit.
void appendTwoDigits(QString &text, qint64 value)
{
    text += QChar(u'0' + int(value / 10));
    text += QChar(u'0' + int(value % 10));
}

} // namespace

QString StampText::elapsedText(qint64 milliseconds, bool withMilliseconds)
{
    const bool negative = milliseconds < 0;
    // The sign is split off first, so the divisions below work on a magnitude: -5250 gives 5 s and
    // 250 ms, shown as "-0:00:05.250".
    const qint64 magnitude = negative ? -milliseconds : milliseconds;
    const qint64 seconds = magnitude / 1000;
    QString text;
    text.reserve(16);
    text += negative ? u'-' : u'+';
    text += QString::number(seconds / 3600);
    text += u':';
    appendTwoDigits(text, seconds / 60 % 60);
    text += u':';
    appendTwoDigits(text, seconds % 60);
    if (withMilliseconds) {
        const qint64 ms = magnitude % 1000;
        text += u'.';
        text += QChar(u'0' + int(ms / 100));
        appendTwoDigits(text, ms % 100);
    }
    return text;
}

QString StampText::timeOfDayText(DateTimeText::WallClock stamp) const
{
    // In C++ the remainder keeps the dividend's sign, so a stamp before the epoch needs the added
    // day: -1 becomes 86399999, which is 23:59:59.999.
    const qint64 msOfDay = ((stamp % MillisecondsPerDay) + MillisecondsPerDay) % MillisecondsPerDay;
    if (!m_texts.showsMilliseconds())
        return m_texts.timeText(QTime::fromMSecsSinceStartOfDay(int(msOfDay)));
    const qint64 seconds = msOfDay / 1000;
    QString text;
    text.reserve(12);
    appendTwoDigits(text, seconds / 3600);
    text += u':';
    appendTwoDigits(text, seconds / 60 % 60);
    text += u':';
    appendTwoDigits(text, seconds % 60);
    const qint64 ms = msOfDay % 1000;
    text += u'.';
    text += QChar(u'0' + int(ms / 100));
    appendTwoDigits(text, ms % 100);
    return text;
}

QString StampText::text(TimeFormat format, DateTimeText::WallClock stamp, DateTimeText::WallClock reference) const
{
    if (stamp == DateTimeText::InvalidWallClock)
        return {};
    switch (format) {
    case TimeFormat::DateTime:
        break;
    case TimeFormat::TimeOnly:
        return timeOfDayText(stamp);
    case TimeFormat::SinceStart:
    case TimeFormat::SincePrevious:
        return elapsedText(
            reference == DateTimeText::InvalidWallClock ? 0 : stamp - reference, m_texts.showsMilliseconds());
    }
    return m_texts.dateTimeText(stamp);
}

QString StampText::sample(TimeFormat format) const
{
    switch (format) {
    case TimeFormat::DateTime:
        break;
    case TimeFormat::TimeOnly:
        return timeOfDayText(DateTimeText::toWallClock(QDateTime(QDate(2000, 12, 28), QTime(23, 58, 58, 888))));
    case TimeFormat::SinceStart:
    case TimeFormat::SincePrevious:
        // Negative, so that the sample has a sign and two hour digits: "-88:58:58.888", or
        // "-88:58:58" without milliseconds.
        return elapsedText(-((88 * 3600 + 58 * 60 + 58) * qint64(1000) + 888), m_texts.showsMilliseconds());
    }
    // A fresh text object keeps the rows' cache.
    DateTimeText texts(m_texts.locale());
    texts.setShowsMilliseconds(m_texts.showsMilliseconds());
    return texts.dateTimeText(QDateTime(QDate(2000, 12, 28), QTime(23, 58, 58, 888)));
}
