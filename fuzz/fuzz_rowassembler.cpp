// Fuzz target: the byte rules of row assembly, driven by a program of operations.
//
// Input: a sequence of operations, each one op byte followed by its arguments:
//   op % 10 == 0  mode Text (1)                  1  mode Binary (2)
//              2  mode = the next byte - 64 (modes other than 1 and 2 included)
//              3  a batch: the next byte n, then n received bytes join the port's unread
//                 bytes; a chunk byte c; then the bytes-available handler is called with all
//                 unread bytes as its count, the read callback giving at most c % 16 + 1
//                 bytes per call
//              4  a tick of the idle timer         5  text: flag byte, length byte, the text;
//                                                     bit 0 of the flag set: appendMarker,
//                                                     else appendTextByte of each byte
//              6  the rows archived (taken)        7  the clock advances by next byte * 7 ms
//              8  publish                          9  appendTextByte of the next byte
// The port's unread bytes (kept while the mode reads nothing) are bounded at 64 KiB.
//
// A reference model next to the assembler applies the documented rules to the same bytes.
// Invariants, checked after every operation:
// - every character of every row's Data lies in 0x20..0x7F;
// - accounting: each byte handled since the rows were last taken is in exactly one row, in order:
//   a row's Data is exactly the concatenation of the renderings of its bytes (0x20..0x7F
//   under the Text rules as itself, every other byte and every Binary byte as "[XX]"); the
//   only bytes that leave no trace are CR and LF handled under the Text rules; so the rows
//   (their number, their Data, their stamps) equal the reference model's;
// - a mode other than 1 or 2 reads nothing: the read callback is not called and the unread
//   bytes stay; in modes 1 and 2 the handler reads exactly the announced count;
// - the open row is always the last row: the reference's open row, when there is one, is the
//   last row, and the assembler agrees on whether one is open;
// - a Binary batch 50 ms or more after the previous Binary batch (no Text batch between)
//   closes the open row first; the idle timer runs after a Binary batch until 50 ms after
//   it; a tick closes the row and stops the timer, unless a Binary row is open and 50 ms
//   have not passed since the last Binary batch (the timer then waits the rest); the log's
//   start time is the stamp of the first row of the current log.
#include "fakeclock.h"
#include "rowassembler.h"
#include "rowmodel.h"

#include <QCoreApplication>
#include <QTimer>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

namespace {

void check(bool condition, const char *what)
{
    if (!condition) {
        std::fprintf(stderr, "invariant broken: %s\n", what);
        std::abort();
    }
}

struct Input
{
    const uint8_t *data;
    size_t size;
    size_t pos = 0;

    bool atEnd() const { return pos >= size; }
    uint8_t byte() { return pos < size ? data[pos++] : 0; }
};

// The documented rules, written plainly: rows of rendered text, an open flag.
struct Reference
{
    struct Row
    {
        std::string data;
        QDateTime stamp;
    };
    std::vector<Row> rows;
    bool open = false;
    QDateTime logStart;
    std::optional<QDateTime> lastBinaryBatch; // while Binary batches follow one another

    void openRow(const QDateTime &now)
    {
        if (rows.empty())
            logStart = now;
        rows.push_back({ {}, now });
        open = true;
    }
    static void appendHex(std::string &out, uint8_t b)
    {
        static const char digits[] = "0123456789ABCDEF";
        out += '[';
        out += digits[b >> 4];
        out += digits[b & 15];
        out += ']';
    }
    void textChar(uint8_t b, const QDateTime &now)
    {
        if (b == 0x0D)
            return;
        if (!open)
            openRow(now);
        if (b == 0x0A)
            open = false;
        else if (b >= 0x20 && b <= 0x7F)
            rows.back().data += char(b);
        else
            appendHex(rows.back().data, b);
    }
    void binaryByte(uint8_t b, const QDateTime &now)
    {
        if (!open)
            openRow(now);
        appendHex(rows.back().data, b);
        if (b == 0x04)
            open = false;
    }
};

QCoreApplication &application()
{
    static int argc = 1;
    static char name[] = "fuzz_rowassembler";
    static char *argv[] = { name, nullptr };
    static QCoreApplication app(argc, argv);
    return app;
}

void compare(const RowModel &model, const RowAssembler &assembler, const Reference &reference, bool allRows)
{
    check(model.storedRowCount() == qsizetype(reference.rows.size()), "row count");
    check(assembler.hasOpenRow() == reference.open, "open row");
    if (!reference.rows.empty())
        check(assembler.logStartTime() == reference.logStart, "log start time");
    const qsizetype count = model.storedRowCount();
    // After each operation the last two rows (the only ones it can touch); at the end all.
    for (qsizetype row = allRows ? 0 : std::max<qsizetype>(0, count - 2); row < count; ++row) {
        const QString data = model.dataText(row);
        for (const QChar c : data)
            check(c.unicode() >= 0x20 && c.unicode() <= 0x7F, "Data holds only 0x20..0x7F");
        const auto &expected = reference.rows[size_t(row)];
        check(data == QLatin1String(expected.data.data(), qsizetype(expected.data.size())), "row Data");
        check(model.dataCharCount(row) == data.size(), "Data character count");
        const QDateTime stamp = model.timestamp(row);
        check(stamp.date() == expected.stamp.date() && stamp.time() == expected.stamp.time(), "row stamp");
    }
    if (allRows) {
        qsizetype total = 0;
        for (const auto &row : reference.rows)
            total += qsizetype(row.data.size());
        check(model.totalDataCharCount() == total, "total Data characters");
        for (qsizetype row = 0; row < std::min<qsizetype>(count, 4); ++row) {
            const QByteArray line = model.logLine(row);
            check(line.count('\t') == 1, "a log line holds exactly one TAB");
            check(line.endsWith(QByteArrayView(reference.rows[size_t(row)].data)), "a log line ends with the Data");
        }
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    application();
    FakeClock clock;
    RowModel model;
    QTimer idleTimer;
    idleTimer.setInterval(100);
    RowAssembler assembler(model, clock, idleTimer);
    auto mode = CaptureMode::Text;
    Reference reference;
    std::string unread; // the port's store of unread bytes
    constexpr size_t maxUnread = 64 * 1024;

    Input in { data, size };
    while (!in.atEnd()) {
        const uint8_t op = in.byte() % 10;
        switch (op) {
        case 0:
            mode = CaptureMode::Text;
            break;
        case 1:
            mode = CaptureMode::Binary;
            break;
        case 2:
            mode = CaptureMode(int(in.byte()) - 64);
            break;
        case 3: {
            const size_t n = in.byte();
            for (size_t i = 0; i < n && !in.atEnd() && unread.size() < maxUnread; ++i)
                unread += char(in.byte());
            const size_t chunk = in.byte() % 16 + 1;
            const size_t count = unread.size();
            size_t given = 0;
            int calls = 0;
            const bool timerWasActive = idleTimer.isActive();
            if (mode == CaptureMode::Text)
                reference.lastBinaryBatch.reset();
            if (mode == CaptureMode::Binary && count > 0) {
                if (reference.lastBinaryBatch && reference.lastBinaryBatch->msecsTo(clock.now()) >= 50)
                    reference.open = false;
                reference.lastBinaryBatch = clock.now();
            }
            assembler.appendReceived(mode, qsizetype(count), [&](qsizetype wanted) {
                ++calls;
                check(wanted > 0 && size_t(wanted) <= count - given, "asks only for announced bytes");
                const size_t piece = std::min(size_t(wanted), chunk);
                const QByteArrayView bytes(unread.data() + given, qsizetype(piece));
                given += piece;
                return bytes;
            });
            if (mode != CaptureMode::Text && mode != CaptureMode::Binary) {
                check(calls == 0, "a mode other than 1 or 2 reads nothing");
                check(idleTimer.isActive() == timerWasActive, "a mode other than 1 or 2 leaves the idle timer alone");
                break;
            }
            check(given == count, "the handler reads exactly the announced count");
            for (size_t i = 0; i < count; ++i) {
                if (mode == CaptureMode::Text)
                    reference.textChar(uint8_t(unread[i]), clock.now());
                else
                    reference.binaryByte(uint8_t(unread[i]), clock.now());
            }
            unread.clear();
            if (mode == CaptureMode::Binary)
                check(idleTimer.isActive()
                        && idleTimer.interval()
                            == (reference.lastBinaryBatch
                                    ? std::max<qint64>(0, 50 - reference.lastBinaryBatch->msecsTo(clock.now()))
                                    : 50),
                    "the idle timer runs until 50 ms after a Binary batch");
            else
                check(idleTimer.isActive() == timerWasActive, "a Text batch leaves the idle timer alone");
            break;
        }
        case 4:
            assembler.idleTimeout(false);
            if (reference.open && reference.lastBinaryBatch && reference.lastBinaryBatch->msecsTo(clock.now()) < 50) {
                check(idleTimer.isActive()
                        && idleTimer.interval() == 50 - reference.lastBinaryBatch->msecsTo(clock.now()),
                    "a tick before the Binary pause is over waits the rest");
                break;
            }
            reference.open = false;
            check(!idleTimer.isActive(), "a tick stops the idle timer");
            break;
        case 5: {
            const uint8_t flag = in.byte();
            const size_t length = in.byte() % 32;
            QByteArray text;
            for (size_t i = 0; i < length && !in.atEnd(); ++i)
                text += char(in.byte());
            if (flag & 1) {
                assembler.appendMarker(text);
                if (reference.open) {
                    reference.openRow(clock.now());
                    reference.open = false;
                }
                for (const char c : text)
                    reference.textChar(uint8_t(c), clock.now());
                reference.textChar(0x0A, clock.now());
            } else {
                for (const char c : text) {
                    assembler.appendTextByte(uint8_t(c));
                    reference.textChar(uint8_t(c), clock.now());
                }
            }
            break;
        }
        case 6:
            // As archiving does: the rows move out, the next byte opens a fresh row.
            model.takeRows();
            assembler.closeRow();
            reference.rows.clear();
            reference.open = false;
            break;
        case 7:
            clock.advance(std::chrono::milliseconds(in.byte() * 7));
            break;
        case 8:
            model.publish();
            check(model.publishedRowCount() == model.storedRowCount(), "publish shows every stored row");
            break;
        case 9: {
            const uint8_t b = in.byte();
            assembler.appendTextByte(b);
            reference.textChar(b, clock.now());
            break;
        }
        }
        compare(model, assembler, reference, false);
    }
    compare(model, assembler, reference, true);
    return 0;
}
