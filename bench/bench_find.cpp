// Prints how fast find goes through a large log (figures, not pass/fail): a current log of
// 10 million rows of the simulator's text (pass a row count to change it), then for a few
// needles the full count as the window runs it, in slices of FindBar::SliceBudget: total
// time, rows per second, and the longest slice, which is the longest the window stalls.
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

void countAll(const RowModel &rows, const QString &needle, Qt::CaseSensitivity sensitivity)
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
    std::printf("%-28s %-6s %10lld %9.0f ms %8.1f M rows/s %6d slices, longest %5.1f ms\n",
        qPrintable(u'"' + needle + u'"'), sensitivity == Qt::CaseSensitive ? "case" : "any",
        static_cast<long long>(search.matchCount()), seconds * 1000, double(rows.rowCount()) / seconds / 1e6, slices,
        double(longestNs) / 1e6);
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
    std::printf("%-28s %-6s %10s %12s %17s %s\n", "needle", "case", "matches", "full count", "rate", "slices");
    // Rare and frequent text, a control byte as shown, a timestamp, and a text in no row.
    countAll(rows, u"Ab"_qs, Qt::CaseSensitive);
    countAll(rows, u"xyz"_qs, Qt::CaseInsensitive);
    countAll(rows, u"[1B]"_qs, Qt::CaseInsensitive);
    countAll(rows, u"9:30:00 AM"_qs, Qt::CaseInsensitive);
    countAll(rows, u"no such text anywhere"_qs, Qt::CaseInsensitive);
    return 0;
}
