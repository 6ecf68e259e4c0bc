// The tooltip text of an archived page: port, rate, the log's time span and its size.
#include "archivedlogsummary.h"

#include "rowmodel.h"

#include <QtTest>

// The summaries are built from a RowModel filled here, so the expected texts also depend on how
// that model formats its timestamps.
class TestArchivedLogSummary : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void summary_data()
    {
        QTest::addColumn<QList<QDateTime>>("stamps");
        QTest::addColumn<QString>("summary");
        const QDate day(2026, 12, 15);
        // A single row has no span: one time, no dash, and "row" in the singular.
        QTest::newRow("one row") << QList { QDateTime(day, QTime(12, 0, 1)) }
                                 << QStringLiteral("COM1 at 9600 baud\n15 Dec 2026 12:00:01\n1 row");
        QTest::newRow("one day: the date once") << QList {
            QDateTime(day, QTime(12, 0, 1)), QDateTime(day, QTime(12, 3, 0)), QDateTime(day, QTime(12, 5, 40))
        } << QStringLiteral("COM1 at 9600 baud\n15 Dec 2026 12:00:01 \u2013 12:05:40\n3 rows");
        // The rows are four seconds apart, yet the second date appears, because the calendar day
        // decides and not the length of the span.
        QTest::newRow("across midnight: both dates")
            << QList { QDateTime(day, QTime(23, 59, 58)), QDateTime(day.addDays(1), QTime(0, 0, 2)) }
            << QStringLiteral("COM1 at 9600 baud\n15 Dec 2026 23:59:58 \u2013 16 Dec 2026 00:00:02\n2 rows");
        QTest::newRow("a row at midnight shows its date alone, as in the list")
            << QList { QDateTime(day, QTime(22, 0, 0)), QDateTime(day.addDays(2), QTime(0, 0, 0)) }
            << QStringLiteral("COM1 at 9600 baud\n15 Dec 2026 22:00:00 \u2013 17 Dec 2026\n2 rows");
    }
    void summary()
    {
        QFETCH(QList<QDateTime>, stamps);
        QFETCH(QString, summary);
        RowModel rows;
        // A fixed locale keeps the expected texts independent of the machine's settings.
        rows.setLocale(QLocale::c()); // "15 Dec 2026 12:00:01"
        for (const QDateTime &stamp : std::as_const(stamps))
            rows.appendRow(stamp);
        QCOMPARE(archivedLogSummary(rows, QStringLiteral("COM1"), QStringLiteral("9600")), summary);
    }

    void countAndTimesFollowTheRowsLocale()
    {
        RowModel rows;
        rows.setLocale(QLocale(QLocale::German, QLocale::Germany));
        const QDateTime first(QDate(2026, 12, 15), QTime(9, 0, 0));
        // 2345 rows at one-second steps put the last one 2344 s after the first: 39 min 4 s, so
        // 09:39:04. The count is above 999 to make the thousands separator appear.
        for (int row = 0; row < 2345; ++row)
            rows.appendRow(first.addSecs(row));
        const QStringList lines
            = archivedLogSummary(rows, QStringLiteral("ttyUSB0"), QStringLiteral("115200")).split(QLatin1Char('\n'));
        // Checked before the lines are indexed.
        QCOMPARE(lines.size(), 3);
        QCOMPARE(lines[0], QStringLiteral("ttyUSB0 at 115200 baud"));
        QCOMPARE(lines[1], rows.timestampText(0) + QStringLiteral(" \u2013 09:39:04"));
        // The line before takes its start from the model itself; this one pins the German
        // day.month order, which a model ignoring its locale would not give.
        QVERIFY2(lines[1].startsWith(QStringLiteral("15.12.")), qPrintable(lines[1]));
        QCOMPARE(lines[2], QStringLiteral("2.345 rows"));
    }

    void emptyLogNamesPortAndSizeOnly()
    {
        // With no first or last row there is no time span, so its line is left out rather than
        // left blank, and zero takes the plural.
        const RowModel rows;
        QCOMPARE(archivedLogSummary(rows, QStringLiteral("COM2"), QStringLiteral("2400")),
            QStringLiteral("COM2 at 2400 baud\n0 rows"));
    }
};

QTEST_GUILESS_MAIN(TestArchivedLogSummary)
#include "tst_archivedlogsummary.moc"
