/*
 * Checks the timestamp texts that StampText makes from a wall-clock stamp, a reference stamp and a
 * chosen format, with and without milliseconds. StampText works through a DateTimeText, which
 * carries the locale and the milliseconds switch, so that switch is set before a text is asked
 * for. A second test compares the sample text with a typical one by length.
 */
#include "stamptext.h"

#include <QTest>

using namespace Qt::StringLiterals;

Q_DECLARE_METATYPE(TimeFormat)

class TestStampText : public QObject
{
    Q_OBJECT

private slots:
    void texts_data();
    void texts();
    void sampleIsAsWideAsATypicalText_data();
    void sampleIsAsWideAsATypicalText();
};

void TestStampText::texts_data()
{
    QTest::addColumn<TimeFormat>("format");
    QTest::addColumn<bool>("milliseconds");
    QTest::addColumn<QTime>("time");
    QTest::addColumn<qint64>("referenceOffset"); // ms before the stamp
    QTest::addColumn<QString>("text");

    const QTime t(13, 17, 3, 711);
    QTest::newRow("date and time") << TimeFormat::DateTime << false << t << qint64(0) << u"17 Dec 2026 13:17:03"_s;
    QTest::newRow("date and time, ms") << TimeFormat::DateTime << true << t << qint64(0)
                                       << u"17 Dec 2026 13:17:03.711"_s;
    QTest::newRow("time only") << TimeFormat::TimeOnly << false << t << qint64(0) << u"13:17:03"_s;
    QTest::newRow("time only, ms") << TimeFormat::TimeOnly << true << t << qint64(0) << u"13:17:03.711"_s;
    QTest::newRow("time only, ms, midnight")
        << TimeFormat::TimeOnly << true << QTime(0, 0) << qint64(0) << u"00:00:00.000"_s;
    // The fraction is cut, not rounded: 5,999 ms reads as 5 seconds.
    QTest::newRow("since start") << TimeFormat::SinceStart << false << t << qint64(5'999) << u"+0:00:05"_s;
    QTest::newRow("since start, ms") << TimeFormat::SinceStart << true << t << qint64(5'250) << u"+0:00:05.250"_s;
    // Hours are not folded into days: 100 h plus 61,007 ms is 100 h, 1 min, 1 s and 7 ms.
    QTest::newRow("since start, hours past a day")
        << TimeFormat::SinceStart << true << t << qint64(100LL * 3600'000 + 61'007) << u"+100:01:01.007"_s;
    QTest::newRow("since previous, same ms")
        << TimeFormat::SincePrevious << true << t << qint64(0) << u"+0:00:00.000"_s;
    // A reference 1,500 ms later than the stamp gives a minus sign and the size of the gap.
    QTest::newRow("since previous, clock set back")
        << TimeFormat::SincePrevious << true << t << qint64(-1'500) << u"-0:00:01.500"_s;
}

void TestStampText::texts()
{
    QFETCH(TimeFormat, format);
    QFETCH(bool, milliseconds);
    QFETCH(QTime, time);
    QFETCH(qint64, referenceOffset);
    QFETCH(QString, text);
    DateTimeText texts { QLocale::c() };
    texts.setShowsMilliseconds(milliseconds);
    const auto stamp = DateTimeText::toWallClock(QDateTime(QDate(2026, 12, 17), time));
    // The reference is derived from the offset, so a positive value puts it before the stamp.
    QCOMPARE(StampText(texts).text(format, stamp, stamp - referenceOffset), text);
}

void TestStampText::sampleIsAsWideAsATypicalText_data()
{
    QTest::addColumn<TimeFormat>("format");
    QTest::addColumn<bool>("milliseconds");
    for (const bool ms : { false, true }) {
        const char *const suffix = ms ? ", ms" : "";
        QTest::addRow("date and time%s", suffix) << TimeFormat::DateTime << ms;
        QTest::addRow("time only%s", suffix) << TimeFormat::TimeOnly << ms;
        QTest::addRow("since start%s", suffix) << TimeFormat::SinceStart << ms;
        QTest::addRow("since previous%s", suffix) << TimeFormat::SincePrevious << ms;
    }
}

void TestStampText::sampleIsAsWideAsATypicalText()
{
    QFETCH(TimeFormat, format);
    QFETCH(bool, milliseconds);
    DateTimeText texts { QLocale::c() };
    texts.setShowsMilliseconds(milliseconds);
    const auto stamp = DateTimeText::toWallClock(QDateTime(QDate(2026, 12, 17), QTime(13, 17, 3, 711)));
    // Twelve hours give a two-digit hour field, as in "+12:00:00"; a sample with one hour digit
    // would be shorter and fail.
    const QString typical = StampText(texts).text(format, stamp, stamp - qint64(12) * 3600'000);
    // The comparison is in characters, not pixels; longer spans, such as 100 hours, may still
    // exceed the sample.
    QVERIFY2(StampText(texts).sample(format).size() >= typical.size(), qPrintable(typical));
}

QTEST_GUILESS_MAIN(TestStampText)
#include "tst_stamptext.moc"
