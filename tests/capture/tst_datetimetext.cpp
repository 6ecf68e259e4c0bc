/*
 * Checks the date and time texts shown for rows, with and without milliseconds, and the wall clock
 * numbers they are made from. A QDateTime goes through toWallClock() to a number, and DateTimeText
 * turns either form into a QString or 8-bit text by way of caches. The tests therefore compare
 * several routes to the same text, reuse one object for many stamps and take QLocale's own output
 * as the measure. The last test holds SystemCaptureClock against Qt's current local time in
 * several time zones.
 */
#include "captureclock.h"
#include "datetimetext.h"

#include <QTest>

#include <utility>

using namespace Qt::StringLiterals;

class TestDateTimeText : public QObject
{
    Q_OBJECT

private slots:
    void zoneFieldRemoved_data();
    void zoneFieldRemoved();
    void dateAloneAtMidnight_data();
    void dateAloneAtMidnight();
    void millisecondTexts_data();
    void millisecondTexts();
    void millisecondTextsOfConsecutiveRows();
    void cachedTextsMatchLocaleInEveryLocale();
    void wallClockRoundTrip();
    void systemClockWallClockIsLocalTime_data();
    void systemClockWallClockIsLocalTime();
};

void TestDateTimeText::zoneFieldRemoved_data()
{
    // The expected formats rest on the locale data built into Qt, so they belong to that data as
    // much as to the code under test.
    QTest::addColumn<QString>("locale");
    QTest::addColumn<QString>("format");
    QTest::newRow("C: trailing zone") << u"C"_s << u"HH:mm:ss"_s;
    QTest::newRow("en_US: after AM/PM") << u"en_US"_s << u"h:mm:ss AP"_s;
    QTest::newRow("ca_ES: zone in brackets") << u"ca_ES"_s << u"H:mm:ss"_s;
    QTest::newRow("be_BY: comma before zone") << u"be_BY"_s << u"HH:mm:ss"_s;
    QTest::newRow("my_MM: zone first") << u"my_MM"_s << u"HH:mm:ss"_s;
    // The brackets around the zone go with it, and AP stays directly before the hour as this
    // locale has it.
    QTest::newRow("yue_HK: square brackets") << u"yue_HK"_s << u"APh:mm:ss"_s;
    // Text in quotes is literal, not a field, and is kept together with its quotes.
    QTest::newRow("nds_DE: quoted text kept") << u"nds_DE"_s << u"'Klock' H.mm:ss"_s;
}

void TestDateTimeText::zoneFieldRemoved()
{
    QFETCH(QString, locale);
    QFETCH(QString, format);
    QCOMPARE(longTimeFormatWithoutZone(QLocale(locale)), format);
}

void TestDateTimeText::dateAloneAtMidnight_data()
{
    QTest::addColumn<QTime>("time");
    QTest::addColumn<QString>("text");
    QTest::newRow("midnight") << QTime(0, 0) << u"3/15/24"_s;
    // The text shows whole seconds, so anything within the first second of the day counts as
    // midnight and the time is left out.
    QTest::newRow("half a second after midnight") << QTime(0, 0, 0, 500) << u"3/15/24"_s;
    QTest::newRow("one second after midnight") << QTime(0, 0, 1) << u"3/15/24 12:00:01 AM"_s;
    QTest::newRow("afternoon") << QTime(13, 5, 9) << u"3/15/24 1:05:09 PM"_s;
}

void TestDateTimeText::dateAloneAtMidnight()
{
    QFETCH(QTime, time);
    QFETCH(QString, text);
    const QLocale locale(QLocale::English, QLocale::UnitedStates);
    const QDateTime stamp(QDate(2024, 3, 15), time);
    QCOMPARE(dateTimeText(stamp, locale), text);
    // The free function, the object's QString and its 8-bit text are separate routes, and the
    // midnight rule has to hold in all three.
    const DateTimeText texts(locale);
    QCOMPARE(texts.dateTimeText(stamp), text);
    QCOMPARE(texts.dateTimeText8Bit(DateTimeText::toWallClock(stamp)), text.toLocal8Bit());
}

void TestDateTimeText::millisecondTexts_data()
{
    QTest::addColumn<QLocale>("locale");
    QTest::addColumn<QDateTime>("stamp");
    QTest::addColumn<QString>("seconds");
    QTest::addColumn<QString>("milliseconds");

    const QLocale us(QLocale::English, QLocale::UnitedStates);
    const QLocale de(QLocale::German, QLocale::Germany);
    const QDate day(2024, 3, 15);
    // With milliseconds the time turns to the 24-hour form even in a 12-hour locale: 1:05:09 PM
    // becomes 13:05:09.042. The date keeps the locale's short form.
    QTest::newRow("12-hour locale, afternoon")
        << us << QDateTime(day, QTime(13, 5, 9, 42)) << u"3/15/24 1:05:09 PM"_s << u"3/15/24 13:05:09.042"_s;
    // The date stands alone only in whole seconds; with milliseconds midnight is written out.
    QTest::newRow("midnight shows its time")
        << us << QDateTime(day, QTime(0, 0)) << u"3/15/24"_s << u"3/15/24 00:00:00.000"_s;
    QTest::newRow("half a second after midnight")
        << us << QDateTime(day, QTime(0, 0, 0, 500)) << u"3/15/24"_s << u"3/15/24 00:00:00.500"_s;
    // Milliseconds are cut off, not rounded: 23:59:59.999 stays 11:59:59 PM and does not slip into
    // the next day.
    QTest::newRow("999 ms") << us << QDateTime(day, QTime(23, 59, 59, 999)) << u"3/15/24 11:59:59 PM"_s
                            << u"3/15/24 23:59:59.999"_s;
    // The fraction is padded to three digits, so 7 ms reads .007.
    QTest::newRow("24-hour locale") << de << QDateTime(day, QTime(9, 7, 5, 7)) << u"15.03.24 09:07:05"_s
                                    << u"15.03.24 09:07:05.007"_s;
}

// The same stamp with and without milliseconds, switching back and forth on one object.
void TestDateTimeText::millisecondTexts()
{
    QFETCH(QLocale, locale);
    QFETCH(QDateTime, stamp);
    QFETCH(QString, seconds);
    QFETCH(QString, milliseconds);
    const DateTimeText::WallClock wall = DateTimeText::toWallClock(stamp);
    DateTimeText texts(locale);
    QVERIFY(!texts.showsMilliseconds());
    // Each setting comes up twice with the same stamp, so a text cached under the other setting
    // would be caught.
    for (const bool on : { false, true, false, true }) {
        texts.setShowsMilliseconds(on);
        QCOMPARE(texts.showsMilliseconds(), on);
        const QString &expected = on ? milliseconds : seconds;
        QCOMPARE(texts.dateTimeText(wall), expected);
        QCOMPARE(texts.dateTimeText8Bit(wall).toByteArray(), expected.toLocal8Bit());
    }
    // Page captions stay in whole seconds.
    QCOMPARE(texts.timeText(stamp.time()), timeText(stamp.time(), locale));
}

// Rows one after another, as a log gives them: within a second, into the next one and over
// midnight, the QString and the 8-bit texts alike (each has a cache of its own).
void TestDateTimeText::millisecondTextsOfConsecutiveRows()
{
    DateTimeText texts(QLocale(QLocale::English, QLocale::UnitedStates));
    texts.setShowsMilliseconds(true);
    // The steps matter: 58.001 to 58.510 changes only the fraction, 59.999 to 00:00 changes the
    // date, and the last one jumps half a day.
    const std::pair<QDateTime, QString> rows[] = {
        { QDateTime(QDate(2024, 3, 15), QTime(23, 59, 58, 1)), u"3/15/24 23:59:58.001"_s },
        { QDateTime(QDate(2024, 3, 15), QTime(23, 59, 58, 510)), u"3/15/24 23:59:58.510"_s },
        { QDateTime(QDate(2024, 3, 15), QTime(23, 59, 59, 999)), u"3/15/24 23:59:59.999"_s },
        { QDateTime(QDate(2024, 3, 16), QTime(0, 0)), u"3/16/24 00:00:00.000"_s },
        { QDateTime(QDate(2024, 3, 16), QTime(0, 0, 0, 90)), u"3/16/24 00:00:00.090"_s },
        { QDateTime(QDate(2024, 3, 16), QTime(12, 0, 0, 5)), u"3/16/24 12:00:00.005"_s },
    };
    for (const auto &[stamp, text] : rows) {
        const DateTimeText::WallClock wall = DateTimeText::toWallClock(stamp);
        // These texts are plain ASCII, so Latin-1 gives the same bytes as the local encoding.
        QCOMPARE(texts.dateTimeText8Bit(wall).toByteArray(), text.toLatin1());
        QCOMPARE(texts.dateTimeText(wall), text);
    }
    // An invalid stamp gives an empty text, even after the caches have been filled by valid ones.
    QVERIFY(texts.dateTimeText(QDateTime()).isEmpty());
}

// The cached texts are put together from pieces; they must equal QLocale's own texts.
void TestDateTimeText::cachedTextsMatchLocaleInEveryLocale()
{
    // Chosen around midnight, noon and one o'clock, where 12-hour texts change. Exact midnight is
    // left out, because its text is the date alone and would not match the expected one.
    const QTime times[] = { QTime(0, 0, 1), QTime(0, 59, 59), QTime(9, 7, 5), QTime(11, 59, 59), QTime(12, 0, 0),
        QTime(12, 30, 1), QTime(13, 5, 9), QTime(23, 59, 59) };
    const QList<QLocale> locales
        = QLocale::matchingLocales(QLocale::AnyLanguage, QLocale::AnyScript, QLocale::AnyTerritory);
    // Guards against a short or empty list, with which the loop would pass while testing next to
    // nothing.
    QVERIFY(locales.size() > 100);
    for (const QLocale &locale : locales) {
        // One object serves all times and dates of a locale, so what it cached for one stamp is
        // there when the next is asked for.
        const DateTimeText texts(locale);
        for (const QTime &time : times) {
            // Two stamps in a row on the same day go through the day cache as well.
            for (const QDate &date : { QDate(2024, 3, 15), QDate(2024, 3, 15), QDate(1999, 12, 31) }) {
                const QDateTime stamp(date, time);
                // Built without any cache: the short date, one space, then the time in the
                // locale's long format less its zone.
                const QString expected = locale.toString(date, QLocale::ShortFormat) + u' '
                    + locale.toString(time, longTimeFormatWithoutZone(locale));
                // Compared by hand so that a failure can name the locale and the time; a plain
                // comparison would show only the two texts.
                if (texts.dateTimeText(stamp) != expected)
                    QFAIL(qPrintable(u"%1 %2: '%3' instead of '%4'"_s.arg(
                        locale.name(), time.toString(), texts.dateTimeText(stamp), expected)));
            }
            QCOMPARE(texts.timeText(time), timeText(time, locale));
        }
    }
}

void TestDateTimeText::wallClockRoundTrip()
{
    const QDateTime stamp(QDate(2024, 3, 15), QTime(23, 59, 59, 999));
    // The milliseconds have to survive both ways, so the stamp uses 999 of them.
    QCOMPARE(DateTimeText::fromWallClock(DateTimeText::toWallClock(stamp)), stamp);
    // An invalid stamp has a wall clock value of its own, so it cannot pass for a real time.
    QCOMPARE(DateTimeText::toWallClock(QDateTime()), DateTimeText::InvalidWallClock);
    QVERIFY(DateTimeText().dateTimeText(QDateTime()).isEmpty());
}

void TestDateTimeText::systemClockWallClockIsLocalTime_data()
{
    QTest::addColumn<QByteArray>("zone");
    QTest::newRow("UTC") << QByteArray("UTC");
    QTest::newRow("east of UTC, summer time") << QByteArray("Europe/Berlin");
    // The offset here is not a whole number of hours, which would reveal one that was rounded.
    QTest::newRow("west of UTC, half hour") << QByteArray("America/St_Johns");
    // Fourteen hours ahead of UTC, so the local date is often a day later than the UTC date.
    QTest::newRow("far east") << QByteArray("Pacific/Kiritimati");
}

// The stamp rows get is the local time read the slow way, bracketed by two such reads.
void TestDateTimeText::systemClockWallClockIsLocalTime()
{
    QFETCH(QByteArray, zone);
    const QByteArray previous = qgetenv("TZ");
    // Set before the clock is built, so that it cannot have looked up an offset for the machine's
    // own zone.
    qputenv("TZ", zone);
    const SystemCaptureClock clock;
    for (int i = 0; i < 3; ++i) {
        const qint64 before = DateTimeText::toWallClock(QDateTime::currentDateTime());
        const qint64 wall = clock.nowWallClock();
        const qint64 after = DateTimeText::toWallClock(QDateTime::currentDateTime());
        // An offset wrong by even a minute falls outside the two reads; the message tells by how
        // many milliseconds.
        QVERIFY2(before <= wall && wall <= after, qPrintable(QString::number(wall - before)));
        QTest::qWait(400); // into another second: the cached offset is looked up again
    }
    // A variable that was not set reads as empty, so it is removed again instead of being left
    // behind as an empty one.
    if (previous.isEmpty())
        qunsetenv("TZ");
    else
        qputenv("TZ", previous);
}

QTEST_GUILESS_MAIN(TestDateTimeText)
#include "tst_datetimetext.moc"
