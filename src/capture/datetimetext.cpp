/*
 * Formats wall-clock stamps under a locale, with cached pieces in place of most QLocale calls. The
 * constructor strips the zone from the long time format, splits the rest into pieces and compares
 * sample times with QLocale's text; m_composed records whether composeTime may stand in for
 * formatTime. A stamp is reduced by floorDiv to a second key, from which secondText builds the
 * text. dateTimeText and dateTimeText8Bit share m_text and m_secondKey, so a second formatted for
 * one serves the other too.
 */
#include "datetimetext.h"

#include <algorithm>

namespace {

constexpr qint64 MsPerDay = 86'400'000;
constexpr qint64 SecondsPerDay = 86'400;

// Rounds toward minus infinity, where C++ division rounds toward zero. For a = -1 and b = 86400000
// the quotient is 0, so the result is -1 and the remainder the callers derive is 86399999, a valid
// time of day, not a negative one.
qint64 floorDiv(qint64 a, qint64 b)
{
    const qint64 q = a / b;
    return (a % b != 0 && (a < 0) != (b < 0)) ? q - 1 : q;
}

// A quoted literal as QLocale reads it: '' is a quote, inside and outside quotes.
QString readQuoted(QStringView format, qsizetype &i)
{
    // On entry i is at the opening quote; on return it is past the closing one, or at the end of
    // the format when the quote is never closed. 'o''clock' gives o'clock.
    ++i;
    if (i == format.size())
        return {};
    if (format[i] == u'\'') {
        ++i;
        return QStringLiteral("'");
    }
    QString text;
    while (i < format.size()) {
        if (format[i] == u'\'') {
            if (i + 1 < format.size() && format[i + 1] == u'\'') {
                text += u'\'';
                i += 2;
                continue;
            }
            break;
        }
        text += format[i++];
    }
    if (i < format.size())
        ++i;
    return text;
}

qsizetype repeatCount(QStringView format, qsizetype i)
{
    qsizetype j = i + 1;
    while (j < format.size() && format[j] == format[i])
        ++j;
    return j - i;
}

// Quoted text is skipped, so a letter a inside a literal word does not switch the hours to the
// 12-hour clock.
bool containsAmPm(QStringView format)
{
    qsizetype i = 0;
    while (i < format.size()) {
        if (format[i] == u'\'') {
            readQuoted(format, i);
            continue;
        }
        if (format[i] == u'a' || format[i] == u'A')
            return true;
        ++i;
    }
    return false;
}

} // namespace

QString longTimeFormatWithoutZone(const QLocale &locale)
{
    QString format = locale.timeFormat(QLocale::LongFormat);
    qsizetype i = 0;
    while (i < format.size()) {
        if (format[i] == u'\'') {
            readQuoted(format, i);
            continue;
        }
        if (format[i] != u't') {
            ++i;
            continue;
        }
        qsizetype begin = i;
        qsizetype end = i + repeatCount(format, i);
        // Brackets go with the zone only as a matching pair directly around it: "HH:mm:ss (t)"
        // becomes "HH:mm:ss", the blank being taken by the loop below.
        if (begin > 0 && end < format.size()
            && ((format[begin - 1] == u'(' && format[end] == u')')
                || (format[begin - 1] == u'[' && format[end] == u']'))) {
            --begin;
            ++end;
        }
        if (begin > 0) {
            while (begin > 0 && format[begin - 1].isSpace())
                --begin;
            if (begin > 0 && format[begin - 1] == u',')
                --begin;
        } else {
            // A zone at the very start has nothing before it to trim, so the blanks after it go
            // instead.
            while (end < format.size() && format[end].isSpace())
                ++end;
        }
        format.remove(begin, end - begin);
        // The rest of the format has moved down to begin, so scanning resumes there; keeping the
        // old i would skip characters.
        i = begin;
    }
    return format;
}

QString dateTimeText(const QDateTime &dateTime, const QLocale &locale)
{
    QString text = locale.toString(dateTime.date(), QLocale::ShortFormat);
    const QTime time = dateTime.time();
    // Milliseconds do not count here: 00:00:00.500 still shows the date alone.
    if (time.hour() != 0 || time.minute() != 0 || time.second() != 0) {
        text += u' ';
        text += locale.toString(time, longTimeFormatWithoutZone(locale));
    }
    return text;
}

QString timeText(const QTime &time, const QLocale &locale)
{
    return locale.toString(time, longTimeFormatWithoutZone(locale));
}

DateTimeText::WallClock DateTimeText::toWallClock(const QDateTime &dateTime)
{
    // The fields are taken as the QDateTime shows them and its offset is dropped, so the two
    // passes through a repeated hour at a clock change give equal values.
    if (!dateTime.isValid())
        return InvalidWallClock;
    return dateTime.date().toJulianDay() * MsPerDay + dateTime.time().msecsSinceStartOfDay();
}

QDateTime DateTimeText::fromWallClock(WallClock wall)
{
    if (wall == InvalidWallClock)
        return {};
    const qint64 day = floorDiv(wall, MsPerDay);
    // The remainder lies in 0..86399999, so it fits an int. The result is in local time, whatever
    // zone the stamp had before toWallClock.
    return { QDate::fromJulianDay(day), QTime::fromMSecsSinceStartOfDay(int(wall - day * MsPerDay)) };
}

DateTimeText::DateTimeText(const QLocale &locale)
    : m_locale(locale)
    , m_timeFormat(longTimeFormatWithoutZone(locale))
{
    // One table of 0 to 59 serves hours, minutes and seconds alike, in the locale's own digits.
    for (int v = 0; v < 60; ++v) {
        const QTime probe(0, v, 0);
        m_digits[v] = m_locale.toString(probe, u"m");
        m_paddedDigits[v] = m_locale.toString(probe, u"mm");
    }
    m_amPm[0] = m_locale.toString(QTime(0, 0), u"ap");
    m_amPm[1] = m_locale.toString(QTime(12, 0), u"ap");
    m_amPm[2] = m_locale.toString(QTime(0, 0), u"AP");
    m_amPm[3] = m_locale.toString(QTime(12, 0), u"AP");

    m_composed = parseTimeFormat();
    // Composing from pieces is only used where it gives QLocale's own text.
    static constexpr int MinuteSeconds[][2] = { { 0, 0 }, { 0, 1 }, { 7, 10 }, { 10, 7 }, { 59, 59 } };
    // Every hour is tried because the 12-hour wrap and the AM/PM choice depend on it. The pairs
    // 7:10 and 10:7 reveal swapped fields and wrong padding. One mismatch is enough to leave all
    // times to QLocale.
    for (int hour = 0; m_composed && hour < 24; ++hour) {
        for (const auto &ms : MinuteSeconds) {
            const int second = hour * 3600 + ms[0] * 60 + ms[1];
            if (composeTime(second) != formatTime(second)) {
                m_composed = false;
                break;
            }
        }
    }
}

// Follows QLocale's reading of a time format; fields it cannot compose (zone, fractions,
// date fields) make it give up, and QLocale formats every time instead.
bool DateTimeText::parseTimeFormat()
{
    const QStringView format = m_timeFormat;
    // Must be known before the pieces are built, since the AM/PM field may come after the hour it
    // affects.
    const bool twelveHour = containsAmPm(format);
    m_pieces.clear();
    const auto literal = [this](const QString &text) {
        if (m_pieces.empty() || m_pieces.back().field != Field::Literal)
            m_pieces.push_back({ Field::Literal, false, {} });
        m_pieces.back().text += text;
    };
    qsizetype i = 0;
    while (i < format.size()) {
        const QChar c = format[i];
        if (c == u'\'') {
            literal(readQuoted(format, i));
            continue;
        }
        const qsizetype repeat = repeatCount(format, i);
        // A field takes at most two letters; a longer run is split, so "mmm" becomes a padded
        // minute followed by an unpadded one.
        const qsizetype used = std::min<qsizetype>(repeat, 2);
        switch (c.unicode()) {
        case u'h':
            m_pieces.push_back({ twelveHour ? Field::Hour12 : Field::Hour24, used == 2, {} });
            i += used;
            break;
        case u'H':
            m_pieces.push_back({ Field::Hour24, used == 2, {} });
            i += used;
            break;
        case u'm':
            m_pieces.push_back({ Field::Minute, used == 2, {} });
            i += used;
            break;
        case u's':
            m_pieces.push_back({ Field::Second, used == 2, {} });
            i += used;
            break;
        case u'a':
        case u'A': {
            // For this field padded means upper case, decided by the first letter alone.
            m_pieces.push_back({ Field::AmPm, c == u'A', {} });
            const bool pair = i + 1 < format.size() && (format[i + 1] == u'p' || format[i + 1] == u'P');
            i += pair ? 2 : 1;
            break;
        }
        case u'z':
        case u't':
        case u'd':
        case u'M':
        case u'y':
            // The pieces collected so far stay behind incomplete; m_composed is then false, which
            // keeps composeTime from being used.
            return false;
        default:
            literal(QString(repeat, c));
            i += repeat;
            break;
        }
    }
    return true;
}

// Expects 0..86399. With "h:mm:ss AP", 47105 is hour 13, minute 5, second 5: the hour piece gives
// 1 and the AM/PM piece takes index 2 + 1.
QString DateTimeText::composeTime(int secondOfDay) const
{
    const int hour = secondOfDay / 3600;
    const int minute = secondOfDay / 60 % 60;
    const int second = secondOfDay % 60;
    QString text;
    text.reserve(24);
    for (const Piece &piece : m_pieces) {
        const auto &digits = piece.padded ? m_paddedDigits : m_digits;
        switch (piece.field) {
        case Field::Literal:
            text += piece.text;
            break;
        case Field::Hour24:
            text += digits[hour];
            break;
        case Field::Hour12:
            text += digits[hour == 0 ? 12 : (hour > 12 ? hour - 12 : hour)];
            break;
        case Field::Minute:
            text += digits[minute];
            break;
        case Field::Second:
            text += digits[second];
            break;
        case Field::AmPm:
            text += m_amPm[(piece.padded ? 2 : 0) + (hour >= 12 ? 1 : 0)];
            break;
        }
    }
    return text;
}

QString DateTimeText::formatTime(int secondOfDay) const
{
    return m_locale.toString(QTime::fromMSecsSinceStartOfDay(secondOfDay * 1000), m_timeFormat);
}

void DateTimeText::setShowsMilliseconds(bool on)
{
    if (on == m_milliseconds)
        return;
    m_milliseconds = on;
    // The cached second texts have a different form in each mode, so both keys are reset. The day
    // text is the same in both and is kept.
    m_secondKey = InvalidWallClock;
    m_secondKey8Bit = InvalidWallClock;
}

QString DateTimeText::secondText(qint64 secondKey) const
{
    const qint64 day = floorDiv(secondKey, SecondsPerDay);
    const int secondOfDay = int(secondKey - day * SecondsPerDay);
    // The short date is formatted again only when the day changes, not for each new second.
    if (day != m_dayKey) {
        m_dayText = m_locale.toString(QDate::fromJulianDay(day), QLocale::ShortFormat);
        m_dayKey = day;
    }
    QString text = m_dayText;
    if (m_milliseconds) {
        const auto twoDigits = [&text](int value) {
            text += QChar(u'0' + value / 10);
            text += QChar(u'0' + value % 10);
        };
        text.reserve(text.size() + 13);
        text += u' ';
        twoDigits(secondOfDay / 3600);
        text += u':';
        twoDigits(secondOfDay / 60 % 60);
        text += u':';
        twoDigits(secondOfDay % 60);
    } else if (secondOfDay != 0) {
        text += u' ';
        text += m_composed ? composeTime(secondOfDay) : formatTime(secondOfDay);
    }
    return text;
}

QString DateTimeText::dateTimeText(WallClock wall) const
{
    if (wall == InvalidWallClock)
        return {};
    const qint64 key = floorDiv(wall, 1000);
    if (key != m_secondKey) {
        m_text = secondText(key);
        m_secondKey = key;
    }
    if (!m_milliseconds)
        return m_text;
    // Rows of one second share everything but the last three digits.
    const int ms = int(wall - key * 1000);
    // Sized exactly and filled by hand, so a row costs one allocation. For 42 ms the last four
    // characters become ".042".
    QString text(m_text.size() + 4, Qt::Uninitialized);
    QChar *out = std::copy(m_text.cbegin(), m_text.cend(), text.data());
    out[0] = u'.';
    out[1] = QChar(u'0' + ms / 100);
    out[2] = QChar(u'0' + ms / 10 % 10);
    out[3] = QChar(u'0' + ms % 10);
    return text;
}

QByteArrayView DateTimeText::dateTimeText8Bit(WallClock wall) const
{
    if (wall == InvalidWallClock)
        return {};
    const qint64 key = floorDiv(wall, 1000);
    if (key != m_secondKey8Bit) {
        if (key != m_secondKey) {
            m_text = secondText(key);
            m_secondKey = key;
        }
        m_text8Bit = m_text.toLocal8Bit();
        // Reserves the four bytes whose digits are overwritten below; the encoding runs once per
        // second, not once per row.
        if (m_milliseconds)
            m_text8Bit += ".000";
        m_secondKey8Bit = key;
    }
    // Runs on cache hits as well, since rows of the same second differ in these digits. The
    // returned view points into this buffer, so the next call can change its text.
    if (m_milliseconds) {
        const int ms = int(wall - key * 1000);
        char *digits = m_text8Bit.data() + m_text8Bit.size() - 3;
        digits[0] = char('0' + ms / 100);
        digits[1] = char('0' + ms / 10 % 10);
        digits[2] = char('0' + ms % 10);
    }
    return m_text8Bit;
}

QString DateTimeText::timeText(const QTime &time) const
{
    // Fractions of a second are cut off, and the milliseconds setting has no effect here.
    if (!time.isValid())
        return {};
    const int secondOfDay = time.msecsSinceStartOfDay() / 1000;
    return m_composed ? composeTime(secondOfDay) : formatTime(secondOfDay);
}
