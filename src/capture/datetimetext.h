#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QDateTime>
#include <QLocale>
#include <QString>

#include <array>
#include <limits>
#include <vector>

// The date and time texts of the log, under a locale (the user's by default):
//   date-time text: the short date, a blank and the long time without its time-zone field;
//                   the time is left out when hour, minute and second are all zero;
//                   with milliseconds, the short date, a blank and hh:mm:ss.zzz (24-hour,
//                   always shown);
//   time text:      the long time without its time-zone field (page captions).
// Qt's long time format carries a zone ("t") that the regional long time text does not, so it
// is taken out together with the blank, comma or brackets that tie it to the rest.

QString longTimeFormatWithoutZone(const QLocale &locale = QLocale::system());
QString dateTimeText(const QDateTime &dateTime, const QLocale &locale = QLocale::system());
QString timeText(const QTime &time, const QLocale &locale = QLocale::system());

// The same texts for many rows. A row's stamp is kept as its local wall-clock time
// (WallClock), so no time-zone lookup is needed to show it, and the text of one second is
// formatted once: rows come in time order, so consecutive rows nearly always share it.
// The time of day is put together from pre-formatted pieces when the locale's format allows
// it (checked against QLocale at construction), otherwise QLocale formats it.
// Not thread-safe: the caches are updated by the const functions.
class DateTimeText
{
public:
    // Julian day * 86400000 + milliseconds since midnight, of the wall-clock time.
    using WallClock = qint64;
    static constexpr WallClock InvalidWallClock = std::numeric_limits<qint64>::min();
    static WallClock toWallClock(const QDateTime &dateTime);
    static QDateTime fromWallClock(WallClock wall);

    explicit DateTimeText(const QLocale &locale = QLocale::system());

    const QLocale &locale() const { return m_locale; }
    QString timeFormat() const { return m_timeFormat; }
    // Date-time texts with hh:mm:ss.zzz as their time; off by default.
    void setShowsMilliseconds(bool on);
    bool showsMilliseconds() const { return m_milliseconds; }

    QString dateTimeText(WallClock wall) const;
    QString dateTimeText(const QDateTime &dateTime) const { return dateTimeText(toWallClock(dateTime)); }
    // In the platform's 8-bit encoding. The view stays valid until the next call.
    QByteArrayView dateTimeText8Bit(WallClock wall) const;
    QString timeText(const QTime &time) const;

private:
    enum class Field { Literal, Hour24, Hour12, Minute, Second, AmPm };
    struct Piece
    {
        Field field = Field::Literal;
        bool padded = false; // two digits, or upper-case AM/PM
        QString text; // Literal only
    };

    bool parseTimeFormat();
    QString composeTime(int secondOfDay) const;
    QString formatTime(int secondOfDay) const;
    QString secondText(qint64 secondKey) const;

    QLocale m_locale;
    QString m_timeFormat;
    std::vector<Piece> m_pieces;
    bool m_composed = false;
    std::array<QString, 60> m_digits;
    std::array<QString, 60> m_paddedDigits;
    std::array<QString, 4> m_amPm; // [upper * 2 + pm]
    bool m_milliseconds = false;

    mutable qint64 m_dayKey = InvalidWallClock;
    mutable QString m_dayText;
    // The text of one second; with milliseconds, the text up to the seconds' digits.
    mutable qint64 m_secondKey = InvalidWallClock;
    mutable QString m_text;
    mutable qint64 m_secondKey8Bit = InvalidWallClock;
    mutable QByteArray m_text8Bit; // with milliseconds, ".zzz" rewritten in place
};
