// Copy and export read any log through its lines: the current log's rows and an archived
// page give the same bytes, export writes in pieces, copy keeps row order.
#include "frozenlogmodel.h"
#include "logcopy.h"
#include "logexport.h"
#include "rowmodel.h"

#include <QFile>
#include <QItemSelectionModel>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>
#include <utility>
#include <vector>

namespace {

// Lines "line N", remembering which ranges were asked for.
class CountedLines final : public LogLines
{
public:
    explicit CountedLines(qsizetype count)
        : m_count(count)
    { }
    qsizetype lineCount() const override { return m_count; }
    void appendLines(QByteArray &out, qsizetype first, qsizetype last, QByteArrayView lineEnd) const override
    {
        asked.emplace_back(first, last);
        for (qsizetype line = first; line <= last; ++line)
            out += "line " + QByteArray::number(line) + lineEnd.toByteArray();
    }
    // Mutable because appendLines() is const in the interface but has to note its calls.
    mutable std::vector<std::pair<qsizetype, qsizetype>> asked;

private:
    qsizetype m_count;
};

// Every row gets the same stamp, 13:05:07.250, so a test can count stamps to count rows. An empty
// text still makes a row, one with a stamp and no data. The caller owns the model and can pass it
// on to a FrozenLogModel.
std::unique_ptr<RowModel> rowsOf(const QList<QByteArray> &data)
{
    auto rows = std::make_unique<RowModel>();
    for (const QByteArray &text : data) {
        rows->appendRow(QDateTime(QDate(2024, 2, 29), QTime(13, 5, 7, 250)));
        for (const char c : text)
            rows->appendLiteral(c);
    }
    rows->publish();
    return rows;
}

QByteArray readFile(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<unreadable>");
}

} // namespace

class TestLogLines : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void exportWritesEveryLineInPieces_data()
    {
        QTest::addColumn<qsizetype>("count");
        QTest::addColumn<int>("pieces");
        // An empty log is written without asking for any lines, so no caller has to cope with an
        // empty range.
        QTest::newRow("empty log") << qsizetype(0) << 0;
        QTest::newRow("one line") << qsizetype(1) << 1;
        QTest::newRow("exactly one piece") << qsizetype(8192) << 1;
        QTest::newRow("one line more") << qsizetype(8193) << 2;
        // Three full pieces hold 3 * 8192 = 24576 lines; the remaining 5424 need a fourth.
        QTest::newRow("many pieces") << qsizetype(30000) << 4;
    }
    void exportWritesEveryLineInPieces()
    {
        QFETCH(qsizetype, count);
        QFETCH(int, pieces);
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("out.log"));
        const CountedLines lines(count);
        LogExport::writeLines(path, lines);
        QCOMPARE(int(lines.asked.size()), pieces);
        // Walks the noted ranges to show that they join without gap or overlap. For 8193 lines
        // they are 0 to 8191 and 8192 to 8192: next goes from 0 to 8192 to 8193, which is the
        // count.
        qsizetype next = 0;
        for (const auto &[first, last] : lines.asked) {
            QCOMPARE(first, next);
            // As last is included, a difference of 8191 is a full piece of 8192 lines.
            QVERIFY(last - first < 8192);
            next = last + 1;
        }
        QCOMPARE(next, count);
        const QByteArray bytes = readFile(path);
        QCOMPARE(bytes.count("\r\n"), count);
        if (count > 0)
            QVERIFY(bytes.endsWith("line " + QByteArray::number(count - 1) + "\r\n"));
    }

    void currentAndArchivedGiveTheSameBytes_data()
    {
        QTest::addColumn<bool>("milliseconds");
        QTest::newRow("whole seconds") << false;
        QTest::newRow("milliseconds") << true;
    }

    // The same rows, as the current log holds them and as an archived page does.
    void currentAndArchivedGiveTheSameBytes()
    {
        QFETCH(bool, milliseconds);
        // The second row has no data and the third holds only control characters and an escape's
        // tail, the cases in which two ways of building a line would most easily differ.
        const QList<QByteArray> data { "alpha", "", "\x1b[0m\t", "beta" };
        const std::unique_ptr<RowModel> current = rowsOf(data);
        FrozenLogModel archived(rowsOf(data));
        // Set up before the setting is changed, or the signal would be missed.
        QSignalSpy archivedChanged(&archived, &QAbstractItemModel::dataChanged);
        current->setShowsMilliseconds(milliseconds);
        archived.setShowsMilliseconds(milliseconds);
        QCOMPARE(archived.showsMilliseconds(), milliseconds);
        // Setting the value already held, here false, must not announce a change.
        QCOMPARE(archivedChanged.count(), milliseconds ? 1 : 0);
        if (milliseconds) {
            // One signal covers rows 0 to 3, since the stamp changes in all four.
            QCOMPARE(archivedChanged[0][0].toModelIndex(), archived.index(0));
            QCOMPARE(archivedChanged[0][1].toModelIndex(), archived.index(3));
        }
        // Every line begins with the stamp, with its milliseconds or without.
        const QString shown = archived.data(archived.index(3)).toString();
        QCOMPARE(shown.contains(QStringLiteral("13:05:07.250    beta")), milliseconds);
        QTemporaryDir dir;
        LogExport::writeLines(dir.filePath(QStringLiteral("current.log")), *current);
        LogExport::writeLines(dir.filePath(QStringLiteral("archived.log")), archived);
        const QByteArray bytes = readFile(dir.filePath(QStringLiteral("current.log")));
        QCOMPARE(readFile(dir.filePath(QStringLiteral("archived.log"))), bytes);
        QCOMPARE(bytes.count("\r\n"), 4);
        // The first tab separates the stamp from the data and stays a real tab. In the data, ESC
        // becomes [1B] and the tab [09], so the separator cannot be mistaken for data.
        QVERIFY(bytes.contains("\t[1B][0m[09]\r\n"));
        QCOMPARE(bytes.count(" 13:05:07.250\t"), milliseconds ? 4 : 0);

        QItemSelectionModel currentSelection(current.get());
        QItemSelectionModel archivedSelection(&archived);
        // Selected from the bottom up, so that a copy in the order of selection would put row 3
        // first and fail below.
        for (const int row : { 3, 0 }) {
            currentSelection.select(current->index(row, 0), QItemSelectionModel::Select | QItemSelectionModel::Rows);
            archivedSelection.select(archived.index(row), QItemSelectionModel::Select | QItemSelectionModel::Rows);
        }
        const QByteArray copied = LogCopy::selectedLines(*current, currentSelection);
        QCOMPARE(LogCopy::selectedLines(archived, archivedSelection), copied);
        // Copied lines end in a plain '\n', the last one included, where exported lines end in
        // "\r\n".
        QCOMPARE(copied, current->logLine(0) + '\n' + current->logLine(3) + '\n');
        QCOMPARE(copied.count(" 13:05:07.250\t"), milliseconds ? 2 : 0);
    }

    void copyOfNothingSelectedIsEmpty()
    {
        const std::unique_ptr<RowModel> rows = rowsOf({ "one", "two" });
        QItemSelectionModel selection(rows.get());
        // Not even a line end is given, though the model has rows.
        QCOMPARE(LogCopy::selectedLines(*rows, selection), QByteArray());
    }
};

QTEST_MAIN(TestLogLines)
#include "tst_loglines.moc"
