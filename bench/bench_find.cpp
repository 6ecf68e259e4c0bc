// Prints how fast find goes through a large log (figures, not pass/fail): a current log of
// 10 million rows of the simulator's text (pass a row count to change it), then for a few
// needles the full count as the window runs it, in slices of FindBar::SliceBudget: total
// time, rows per second, and the longest slice, which is the longest the window stalls.
// Then hostile logs: 20 rows of 200,000 characters with a pasted needle of 32,767
// characters, among them the texts that make a plain search compare the whole needle at
// every place ("aaa...a" against "aaa...ab"), and one row of 20 million characters.
#include "findbar.h"
#include "logsearch.h"
#include "rowmodel.h"
#include "streamgenerator.h"

#include <QCoreApplication>
#include <QElapsedTimer>

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace {

// Rows as the text mode makes them from the simulator's lines: a row a line, CR LF dropped,
// ESC shown as "[1B]", a row every 5 ms.
void fill(RowModel &rows, qsizetype count)
{
    StreamGenerator generator(StreamGenerator::Kind::Text);
    const DateTimeText::WallClock start = DateTimeText::toWallClock(QDateTime(QDate(2024, 3, 15), QTime(9, 0)));
    QByteArray chunk;
    QByteArray line;
    qsizetype made = 0;
    while (made < count) {
        chunk.resize(0);
        generator.appendNext(chunk, 1 << 20);
        for (const char c : std::as_const(chunk)) {
            if (c != '\n') {
                if (c != '\r')
                    line += c;
                continue;
            }
            rows.appendRow(start + made * 5);
            for (qsizetype at = 0; at < line.size();) {
                const auto *escape = static_cast<const char *>(
                    std::memchr(line.constData() + at, StreamGenerator::Escape, size_t(line.size() - at)));
                const qsizetype end = escape ? escape - line.constData() : line.size();
                rows.appendLiterals(QByteArrayView(line).sliced(at, end - at));
                if (escape)
                    rows.appendHex(quint8(StreamGenerator::Escape));
                at = end + (escape ? 1 : 0);
            }
            line.resize(0);
            if (++made == count)
                break;
        }
    }
    rows.publish();
}

// What the rate is counted in: rows for a log of ordinary rows, characters for long rows.
enum class Rate { Rows, Characters };

void countAll(const RowModel &rows, const QString &label, const QString &needle, Qt::CaseSensitivity sensitivity,
    Rate rate = Rate::Rows)
{
    LogSearch search;
    search.start(&rows, needle, sensitivity);
    search.setRowCount(rows.rowCount());
    QElapsedTimer total;
    QElapsedTimer slice;
    qint64 longestNs = 0;
    int slices = 0;
    total.start();
    while (!search.isComplete()) {
        slice.start();
        search.runFor(FindBar::SliceBudget);
        longestNs = std::max(longestNs, slice.nsecsElapsed());
        ++slices;
    }
    const double seconds = double(total.nsecsElapsed()) / 1e9;
    const bool inRows = rate == Rate::Rows;
    const double perSecond = double(inRows ? rows.rowCount() : rows.totalDataCharCount()) / seconds / 1e6;
    std::printf("%-28s %-6s %10lld %9.0f ms %8.1f M %-7s %6d slices, longest %5.1f ms\n", qPrintable(label),
        sensitivity == Qt::CaseSensitive ? "case" : "any", static_cast<long long>(search.matchCount()), seconds * 1000,
        perSecond, inRows ? "rows/s" : "chars/s", slices, double(longestNs) / 1e6);
}

void countAll(const RowModel &rows, const QString &needle, Qt::CaseSensitivity sensitivity)
{
    countAll(rows, u'"' + needle + u'"', needle, sensitivity);
}

constexpr qsizetype HostileRows = 20;
constexpr qsizetype HostileRowChars = 200'000;
constexpr qsizetype HostileNeedleChars = 32'767; // what a line edit takes at most

QByteArray repeated(QByteArrayView pattern, qsizetype size)
{
    QByteArray text;
    text.reserve(size);
    while (text.size() < size)
        text += pattern.first(std::min(pattern.size(), size - text.size()));
    return text;
}

// A log of `count` rows of the same Data.
void fillHostile(RowModel &rows, const QByteArray &data, qsizetype count)
{
    for (qsizetype row = 0; row < count; ++row) {
        rows.appendRow(QDateTime(QDate(2024, 3, 15), QTime(9, 0)));
        rows.appendLiterals(data);
    }
    rows.publish();
}

void countHostile(const char *label, const QByteArray &data, const QByteArray &needle, Qt::CaseSensitivity sensitivity,
    qsizetype count = HostileRows)
{
    RowModel rows;
    rows.setLocale(QLocale(QLocale::English, QLocale::UnitedStates));
    fillHostile(rows, data, count);
    countAll(rows, QString::fromLatin1(label), QString::fromLatin1(needle), sensitivity, Rate::Characters);
}

void countAllHostile()
{
    std::printf("\n%lld rows of %lld characters, needles of %lld characters\n", static_cast<long long>(HostileRows),
        static_cast<long long>(HostileRowChars), static_cast<long long>(HostileNeedleChars));
    std::printf("%-28s %-6s %10s %12s %19s %s\n", "needle", "case", "matches", "full count", "rate", "slices");
    const QByteArray sentence = "The quick brown fox jumps over the lazy dog 0123456789 [1B][0m ";
    const QByteArray text = repeated(sentence, HostileRowChars);
    QByteArray pasted = repeated(sentence, HostileNeedleChars);
    pasted.back() = '#';
    countHostile("text, pasted needle", text, pasted, Qt::CaseSensitive);
    countHostile("text, pasted needle", text, pasted, Qt::CaseInsensitive);

    const QByteArray as(HostileRowChars, 'a');
    const QByteArray endsInB = QByteArray(HostileNeedleChars - 1, 'a') + 'b';
    const QByteArray middleB = QByteArray(HostileNeedleChars / 2, 'a') + 'b' + QByteArray(HostileNeedleChars / 2, 'a');
    countHostile("a...a, needle a...ab", as, endsInB, Qt::CaseSensitive);
    countHostile("a...a, needle A...AB", as, endsInB.toUpper(), Qt::CaseInsensitive);
    countHostile("a...a, needle ba...a", as, 'b' + QByteArray(HostileNeedleChars - 1, 'a'), Qt::CaseSensitive);
    countHostile("a...a, needle a..ab..a", as, middleB, Qt::CaseSensitive);
    countHostile("a...ab, needle a...ab", as.first(HostileRowChars - 1) + 'b', endsInB, Qt::CaseSensitive);
    countHostile("a...a, needle aab", as, "aab", Qt::CaseInsensitive);

    // One row that has grown for hours without a line end: searched over many slices.
    const qsizetype longRow = 20'000'000;
    std::printf("\n1 row of %lld characters\n", static_cast<long long>(longRow));
    countHostile("a...a, needle a..ab..a", QByteArray(longRow, 'a'), middleB, Qt::CaseSensitive, 1);
    countHostile("text, pasted needle", repeated(sentence, longRow), pasted, Qt::CaseInsensitive, 1);
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    const qsizetype count = argc > 1 ? QByteArray(argv[1]).toLongLong() : 10'000'000;
    RowModel rows;
    rows.setLocale(QLocale(QLocale::English, QLocale::UnitedStates));
    QElapsedTimer timer;
    timer.start();
    fill(rows, count);
    std::printf("%lld rows, %.1f Data characters a row, made in %.1f s\n", static_cast<long long>(rows.rowCount()),
        double(rows.totalDataCharCount()) / double(rows.rowCount()), double(timer.elapsed()) / 1000);
    std::printf("%-28s %-6s %10s %12s %19s %s\n", "needle", "case", "matches", "full count", "rate", "slices");
    // Rare and frequent text, a control byte as shown, a timestamp, and a text in no row.
    countAll(rows, u"Ab"_qs, Qt::CaseSensitive);
    countAll(rows, u"xyz"_qs, Qt::CaseInsensitive);
    countAll(rows, u"[1B]"_qs, Qt::CaseInsensitive);
    countAll(rows, u"9:30:00 AM"_qs, Qt::CaseInsensitive);
    countAll(rows, u"no such text anywhere"_qs, Qt::CaseInsensitive);
    countAllHostile();
    return 0;
}
