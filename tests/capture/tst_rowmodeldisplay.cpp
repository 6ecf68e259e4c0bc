// The row model's texts under display options: cells, the whole Data, and the lines that
// export, copy, find and the log file read.
#include "rowmodel.h"

#include <QTest>

using namespace Qt::StringLiterals;

Q_DECLARE_METATYPE(DataOptions)
Q_DECLARE_METATYPE(TimeFormat)

namespace {

// The fraction .711 carries into later rows: 1250 ms on is 13:17:04.961 and 2500 ms on is
// 13:17:06.211, so whole-second texts read 04 and 06.
const QDateTime Start(QDate(2026, 12, 17), QTime(13, 17, 3, 711));

// Appends a row as the capture would: Text bytes by the plain rule, Binary bytes all as hex.
void appendRow(RowModel &model, RowModel::RowKind kind, const QByteArray &bytes, qint64 msAfterStart = 0)
{
    model.appendRow(DateTimeText::toWallClock(Start.addMSecs(msAfterStart)), kind);
    if (kind == RowModel::RowKind::Binary) {
        model.appendHexBytes(bytes);
        return;
    }
    for (const char c : bytes)
        model.appendLiteral(c);
}

} // namespace

class TestRowModelDisplay : public QObject
{
    Q_OBJECT

private slots:
    void lines_data();
    void lines();
    void defaultsKeepTodaysLines();
    void cellsFollowOptionsAndAreTold();
    void colourRunsOnlyWithAnsi();
    void optionsSurviveTakeRows();
};

void TestRowModelDisplay::lines_data()
{
    QTest::addColumn<DataOptions>("options");
    QTest::addColumn<TimeFormat>("format");
    QTest::addColumn<bool>("milliseconds");
    QTest::addColumn<QByteArray>("lines");

    const DataOptions plain;
    // In order, the flags add ASCII after hex rows, decode UTF-8, hide ANSI escapes and show DEL
    // as a code; the first acts on Binary rows and the other three on Text rows.
    const DataOptions all { true, true, true, true };
    QTest::newRow("defaults") << plain << TimeFormat::DateTime << false
                              << QByteArray("17 Dec 2026 13:17:03\tcaf[C3][A9] [1B][31mred[1B][0m\x7F\n"
                                            "17 Dec 2026 13:17:04\t[48][69][00]\n"
                                            "17 Dec 2026 13:17:06\t\n");
    QTest::newRow("all data options") << all << TimeFormat::DateTime << false
                                      << QByteArray("17 Dec 2026 13:17:03\tcaf\xC3\xA9 red[7F]\n"
                                                    "17 Dec 2026 13:17:04\t[48][69][00]  Hi.\n"
                                                    "17 Dec 2026 13:17:06\t\n");
    QTest::newRow("ASCII only") << DataOptions { true, false, false, false } << TimeFormat::TimeOnly << true
                                << QByteArray("13:17:03.711\tcaf[C3][A9] [1B][31mred[1B][0m\x7F\n"
                                              "13:17:04.961\t[48][69][00]  Hi.\n"
                                              "13:17:06.211\t\n");
    // Offsets from the first row, not clock times: 0, 1250 and 2500 ms, so the .711 of the start
    // drops out.
    QTest::newRow("since start") << plain << TimeFormat::SinceStart << true
                                 << QByteArray("+0:00:00.000\tcaf[C3][A9] [1B][31mred[1B][0m\x7F\n"
                                               "+0:00:01.250\t[48][69][00]\n"
                                               "+0:00:02.500\t\n");
    // Each row is measured from the one before: 2500 - 1250 leaves 1250 ms, and dropping the
    // fraction gives +0:00:01 twice. The first row has no earlier one and shows zero.
    QTest::newRow("since previous, whole seconds") << plain << TimeFormat::SincePrevious << false
                                                   << QByteArray("+0:00:00\tcaf[C3][A9] [1B][31mred[1B][0m\x7F\n"
                                                                 "+0:00:01\t[48][69][00]\n"
                                                                 "+0:00:01\t\n");
}

void TestRowModelDisplay::lines()
{
    QFETCH(DataOptions, options);
    QFETCH(TimeFormat, format);
    QFETCH(bool, milliseconds);
    QFETCH(QByteArray, lines);

    RowModel model;
    model.setLocale(QLocale::c());
    appendRow(model, RowModel::RowKind::Text, "caf\xC3\xA9 \x1B[31mred\x1B[0m\x7F"_ba);
    // The _ba literal knows its own length, so the closing \x00 is kept and the row holds three
    // bytes.
    appendRow(model, RowModel::RowKind::Binary, "Hi\x00"_ba, 1250);
    appendRow(model, RowModel::RowKind::Text, {}, 2500);
    model.publish();
    // Options are set after the rows are stored and published, so the texts must be made from the
    // kept bytes when read, not fixed at append time.
    model.setShowsMilliseconds(milliseconds);
    model.setDataOptions(options);
    model.setTimeFormat(format);

    QByteArray out;
    model.appendLines(out, 0, 2, "\n");
    QCOMPARE(out, lines);
    // The cells and the whole Data show what the lines hold.
    const QList<QByteArray> expected = lines.split('\n');
    // lines ends in a line feed, so the split yields a fourth, empty part; the bound of 3 leaves
    // it out.
    for (int row = 0; row < 3; ++row) {
        // No Data here contains a tab, so each line splits into exactly a timestamp and a Data
        // field; the third row keeps its tab, which gives an empty second field rather than none.
        const QList<QByteArray> fields = expected[row].split('\t');
        QCOMPARE(model.data(model.index(row, 0)).toString(), QString::fromLocal8Bit(fields[0]));
        QCOMPARE(model.data(model.index(row, 1)).toString(), QString::fromLocal8Bit(fields[1]));
        QCOMPARE(model.dataText(row), QString::fromLocal8Bit(fields[1]));
        QCOMPARE(model.dataCharCount(row), QString::fromLocal8Bit(fields[1]).size());
        QCOMPARE(model.logLine(row), expected[row]);
    }
}

void TestRowModelDisplay::defaultsKeepTodaysLines()
{
    RowModel model;
    appendRow(model, RowModel::RowKind::Text, "a\x1B[1m\xC3\xA9\x7F"_ba);
    appendRow(model, RowModel::RowKind::Binary, "\x00\x41"_ba, 10);
    QByteArray before;
    model.appendLines(before, 0, 1, "\r\n");
    model.setDataOptions({ true, true, true, true });
    model.setTimeFormat(TimeFormat::SincePrevious);
    QByteArray changed;
    model.appendLines(changed, 0, 1, "\r\n");
    // Without this check the last comparison would also pass if the options had no effect at all.
    QVERIFY(changed != before);
    model.setDataOptions({});
    model.setTimeFormat(TimeFormat::DateTime);
    QByteArray after;
    model.appendLines(after, 0, 1, "\r\n");
    QCOMPARE(after, before);
    QCOMPARE(model.storedBytes(0).bytes, "a\x1B[1m\xC3\xA9\x7F"_ba);
}

void TestRowModelDisplay::cellsFollowOptionsAndAreTold()
{
    RowModel model;
    appendRow(model, RowModel::RowKind::Text, "x\x7F"_ba);
    model.publish();
    QList<int> changedColumns;
    // Each signal adds its first and last column, so { 1, 1 } means one signal limited to Data and
    // { 0, 0 } one limited to Timestamp; a second signal would make four entries.
    connect(&model, &QAbstractItemModel::dataChanged, this,
        [&](const QModelIndex &first, const QModelIndex &last) { changedColumns << first.column() << last.column(); });
    model.setDataOptions({ false, false, false, true });
    QCOMPARE(changedColumns, (QList<int> { 1, 1 }));
    QCOMPARE(model.data(model.index(0, 1)).toString(), u"x[7F]"_s);
    changedColumns.clear();
    model.setTimeFormat(TimeFormat::SinceStart);
    QCOMPARE(changedColumns, (QList<int> { 0, 0 }));
    changedColumns.clear();
    model.setTimeFormat(TimeFormat::SinceStart);
    model.setDataOptions({ false, false, false, true });
    QVERIFY(changedColumns.isEmpty()); // the same choice again changes nothing
}

void TestRowModelDisplay::colourRunsOnlyWithAnsi()
{
    RowModel model;
    appendRow(model, RowModel::RowKind::Text, "\x1B[31mred"_ba);
    appendRow(model, RowModel::RowKind::Text, "plain"_ba);
    model.publish();
    const auto runsOf = [&model](int row) { return model.data(model.index(row, 1), RowModel::StyledRunsRole); };
    // With ANSI colours off the role gives an invalid QVariant, even though row 0 contains an
    // escape.
    QVERIFY(!runsOf(0).isValid());
    model.setDataOptions({ false, false, true, false });
    const auto runs = runsOf(0).value<QList<StyledRun>>();
    QCOMPARE(runs.size(), 1);
    // Positions count in the shown text, where the five escape bytes are gone, so red starts at 0.
    // SGR 31 is foreground colour 31 - 30 = 1 of the palette.
    QCOMPARE(runs[0].start, 0);
    QCOMPARE(runs[0].length, 3);
    QCOMPARE(runs[0].style.foreground, AnsiSequence::paletteColour(1));
    QVERIFY(!runsOf(1).isValid()); // a row without escapes stays on the plain way
    QVERIFY(!model.data(model.index(0, 0), RowModel::StyledRunsRole).isValid());
}

void TestRowModelDisplay::optionsSurviveTakeRows()
{
    RowModel model;
    appendRow(model, RowModel::RowKind::Binary, "A"_ba);
    model.setDataOptions({ true, false, false, false });
    model.setTimeFormat(TimeFormat::TimeOnly);
    const std::unique_ptr<RowModel> taken = model.takeRows();
    QCOMPARE(taken->timeFormat(), TimeFormat::TimeOnly);
    QCOMPARE(taken->rowKind(0), RowModel::RowKind::Binary);
    // The byte shows as hex, two spaces and its ASCII form only if both the Binary kind and the
    // first option moved with the rows.
    QCOMPARE(taken->dataText(0), u"[41]  A"_s);
    // The full start time with its .711 is kept, although the chosen format shows only the time of
    // day.
    QCOMPARE(taken->timestamp(0), Start);
}

QTEST_GUILESS_MAIN(TestRowModelDisplay)
#include "tst_rowmodeldisplay.moc"
