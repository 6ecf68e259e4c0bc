/*
 * Holds a log's rows in two append-only page stores and shows them to Qt's views as a table of
 * timestamps and data. One store keeps each row's stamp and the position where its code begins,
 * the other the code of the rows end to end. Appending touches only stores and counters; publish()
 * then announces the growth, so m_published may lag behind m_rowCount. Reading walks a row's code
 * through forEachSegment(), straight to text in decode() or, under other data options, through
 * storedBytes() and ShownBytes. clear() and takeRows() both end in a model reset.
 */
#include "rowmodel.h"
#include "fixedtexts.h"
#include "stamptext.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <utility>

namespace {

constexpr char HexDigits[] = "0123456789ABCDEF";
// A byte without the escape is shown by its value: code 41 reads "A" and 04 reads "[04]". The pair
// forces hex: FF 41 reads "[41]", and a received 0xFF is stored as FF FF.
constexpr quint8 Escape = 0xFF;

// A byte stored as a pair (0xFF, byte): one shown as itself, or the escape itself. As
// arithmetic, so that a loop over binary data need not branch on it.
constexpr bool needsEscape(quint8 b)
{
    // The subtraction wraps in eight bits, so one comparison tests both ends of the range: 0x1F
    // becomes 0xFF and fails, 0x7F becomes 0x5F and passes, 0x80 becomes 0x60 and fails.
    return (quint8(b - 0x20) < 0x60) | (b == Escape);
}
// Checks all 256 values at build time: changing isShownAsItself() without the arithmetic above
// stops the build, where otherwise bytes would be stored one way and read another.
static_assert([] {
    for (int b = 0; b < 256; ++b) {
        if (needsEscape(quint8(b)) != (RowModel::isShownAsItself(quint8(b)) || b == Escape))
            return false;
    }
    return true;
}());

} // namespace

RowModel::RowModel(QObject *parent)
    : QAbstractTableModel(parent)
    , m_blocks(std::make_unique<PageStore>())
    , m_chunks(std::make_unique<PageStore>())
{ }

RowModel::~RowModel() = default;

int RowModel::rowCount(const QModelIndex &parent) const
{
    // Counts announced rows, not stored ones: Qt must not see the count change outside the insert
    // and reset brackets.
    return parent.isValid() ? 0 : int(m_published);
}

int RowModel::columnCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : ColumnCount;
}

QVariant RowModel::data(const QModelIndex &index, int role) const
{
    // Stored rows not yet published are refused too, in step with rowCount().
    if (!index.isValid() || index.row() >= m_published || index.column() >= ColumnCount)
        return {};
    if (role == StyledRunsRole) {
        if (!m_dataOptions.ansiColours || Column(index.column()) != Column::Data)
            return {};
        // Uses the same byte limit as cellText(), so runs and cell text come from the same
        // rendering of the row.
        const QList<StyledRun> runs = shownData(index.row(), 4 * DisplayLimit).runs;
        return runs.isEmpty() ? QVariant() : QVariant::fromValue(runs);
    }
    if (role != Qt::DisplayRole && role != Qt::AccessibleTextRole)
        return {};
    return cellText(index.row(), Column(index.column()));
}

QVariant RowModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole)
        return {};
    switch (Column(section)) {
    case Column::Timestamp:
        return FixedText::Log::timestampColumn.toString();
    case Column::Data:
        return FixedText::Log::dataColumn.toString();
    }
    return {};
}

Qt::ItemFlags RowModel::flags(const QModelIndex &index) const
{
    if (!index.isValid())
        return Qt::NoItemFlags;
    return Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemNeverHasChildren;
}

void RowModel::setMemoryBudget(std::shared_ptr<MemoryBudget> budget)
{
    // The stores are replaced, which would lose any rows. An empty model also has no tail pointer
    // into the old chunk store, since code is appended only once a row exists.
    Q_ASSERT(m_rowCount == 0);
    m_budget = std::move(budget);
    m_blocks = std::make_unique<PageStore>(m_budget);
    m_chunks = std::make_unique<PageStore>(m_budget);
}

// Fields are copied in and out: a page read back from disk is plain bytes.
qint64 RowModel::blockField(qsizetype row, BlockField field) const
{
    const char *page = m_blocks->page(row / RowsPerBlock);
    // A block holds the stamps of all its rows first and their begin positions after them: the
    // sixth row of a block has its stamp in slot 5 and its begin in slot RowsPerBlock + 5.
    const qsizetype slot = row % RowsPerBlock + (field == BlockField::Begin ? RowsPerBlock : 0);
    qint64 value;
    std::memcpy(&value, page + slot * qsizetype(sizeof value), sizeof value);
    return value;
}

void RowModel::setBlockField(qsizetype row, BlockField field, qint64 value)
{
    // Writes to the last block whatever the row, so `row` must lie in it. appendRow() ensures
    // that, and earlier blocks may already be on file.
    char *page = m_blocks->lastPage();
    const qsizetype slot = row % RowsPerBlock + (field == BlockField::Begin ? RowsPerBlock : 0);
    std::memcpy(page + slot * qsizetype(sizeof value), &value, sizeof value);
}

void RowModel::setLocale(const QLocale &locale)
{
    // The new DateTimeText knows nothing of the old one's setting, so it is carried across by
    // hand.
    const bool milliseconds = m_texts.showsMilliseconds();
    m_texts = DateTimeText(locale);
    m_texts.setShowsMilliseconds(milliseconds);
    timestampsChanged();
}

void RowModel::setShowsMilliseconds(bool on)
{
    if (on == m_texts.showsMilliseconds())
        return;
    m_texts.setShowsMilliseconds(on);
    timestampsChanged();
}

void RowModel::setTimeFormat(TimeFormat format)
{
    if (format == m_timeFormat)
        return;
    m_timeFormat = format;
    timestampsChanged();
}

void RowModel::setDataOptions(const DataOptions &options)
{
    if (options == m_dataOptions)
        return;
    m_dataOptions = options;
    // With nothing published the last index would be row -1, so no signal is sent; rows published
    // later are read with the new options anyway.
    if (m_published > 0)
        emit dataChanged(index(0, int(Column::Data)), index(int(m_published - 1), int(Column::Data)),
            { Qt::DisplayRole, Qt::AccessibleTextRole, StyledRunsRole });
}

void RowModel::timestampsChanged()
{
    if (m_published > 0)
        emit dataChanged(index(0, int(Column::Timestamp)), index(int(m_published - 1), int(Column::Timestamp)),
            { Qt::DisplayRole, Qt::AccessibleTextRole });
}

QString RowModel::sampleTimestampText() const
{
    return StampText(m_texts).sample(m_timeFormat);
}

void RowModel::appendRow(const QDateTime &stamp)
{
    appendRow(DateTimeText::toWallClock(stamp));
}

void RowModel::appendRow(DateTimeText::WallClock stamp, RowKind kind)
{
    // The kind is a bit within the stamp, so a row needs no third field; rowKind() tests it.
    if (kind == RowKind::Binary)
        stamp |= BinaryRowBit;
    // True exactly when every block is full: at row 0 with no block, and again at row RowsPerBlock
    // with one.
    if (m_rowCount / RowsPerBlock == m_blocks->pageCount())
        m_blocks->appendPage();
    setBlockField(m_rowCount, BlockField::Stamp, stamp);
    // The row starts empty at the current end of the code; what is appended from here on belongs
    // to it.
    setBlockField(m_rowCount, BlockField::Begin, m_codeSize);
    ++m_rowCount;
    m_lastRowChars = 0;
    // The first row counts as the longest even while empty, so a model with rows has a valid
    // longest row.
    if (m_longestRow < 0)
        m_longestRow = m_rowCount - 1;
}

void RowModel::newCodeChunk()
{
    // Call this only when the old chunk has no room left. Readers turn a code position into chunk
    // and offset by arithmetic, so a gap at a chunk's end would shift all code after it. The raw
    // pointer stays good because a store's last page is not moved to file.
    m_tail = m_chunks->appendPage();
    m_tailRoom = ChunkSize;
}

void RowModel::pushCode(char code)
{
    if (m_tailRoom == 0)
        newCodeChunk();
    *m_tail++ = code;
    --m_tailRoom;
    ++m_codeSize;
}

void RowModel::grewLastRow(qsizetype chars)
{
    // Counts shown characters, not code bytes: 1 for a literal, 4 for a "[XX]". The totals are
    // kept as rows grow, so the last row's length and the longest row need no scan.
    m_lastRowChars += chars;
    m_totalChars += chars;
    if (m_lastRowChars > m_longestChars) {
        m_longestChars = m_lastRowChars;
        m_longestRow = m_rowCount - 1;
    }
    // Equal counts mean the growing row has already been announced, so publish() must report a
    // change to it. A row not yet announced is covered by its insertion.
    if (m_rowCount == m_published)
        m_publishedLastGrew = true;
}

void RowModel::appendLiteral(char c)
{
    if (m_rowCount == 0)
        return;
    // A lone code byte outside the shown range reads as hex, and a lone 0xFF would swallow the
    // byte after it, so such characters take the hex path.
    if (!RowModel::isShownAsItself(quint8(c))) {
        appendHex(quint8(c));
        return;
    }
    pushCode(c);
    grewLastRow(1);
}

void RowModel::appendLiterals(QByteArrayView text)
{
    if (m_rowCount == 0 || text.isEmpty())
        return;
    // Any other byte would be counted as one character here but decoded differently, and the
    // stored lengths would no longer match the text.
    Q_ASSERT(std::all_of(text.begin(), text.end(), [](char c) { return RowModel::isShownAsItself(quint8(c)); }));
    const char *from = text.data();
    qint64 left = text.size();
    while (left > 0) {
        if (m_tailRoom == 0)
            newCodeChunk();
        // A run may span chunks: with 10 bytes left and room for 4, 4 are copied here and 6 go
        // into the next chunk.
        const qint64 n = std::min(left, m_tailRoom);
        std::memcpy(m_tail, from, size_t(n));
        m_tail += n;
        m_tailRoom -= n;
        from += n;
        left -= n;
    }
    m_codeSize += text.size();
    grewLastRow(text.size());
}

void RowModel::appendHex(quint8 byte)
{
    if (m_rowCount == 0)
        return;
    if (needsEscape(byte))
        pushCode(char(Escape));
    pushCode(char(byte));
    grewLastRow(4);
}

void RowModel::appendHexBytes(QByteArrayView bytes)
{
    if (m_rowCount == 0 || bytes.isEmpty())
        return;
    // With room for every byte as a pair, a local cursor: stores through a char pointer
    // could alias the members, which would be reloaded and stored again for every byte.
    // The escape is always written and kept only when needed: on binary data the test is a
    // coin toss, and a branch on it mispredicts for every other byte.
    if (m_tailRoom >= 2 * bytes.size()) {
        char *tail = m_tail;
        for (const char c : bytes) {
            const auto b = quint8(c);
            *tail = char(Escape);
            // Adds 1 or 0. For 0x41 the cursor moves past the escape and FF 41 remains; for 0x04
            // it stays, and the next store overwrites the escape with 04.
            tail += needsEscape(b);
            *tail++ = c;
        }
        const qint64 used = tail - m_tail;
        m_tail = tail;
        m_tailRoom -= used;
        m_codeSize += used;
        grewLastRow(4 * bytes.size());
        return;
    }
    // Straight into the arena while the chunk has room for a whole code pair.
    for (const char c : bytes) {
        const auto b = quint8(c);
        const bool escaped = needsEscape(b);
        // Also taken before the first chunk exists, when the room is 0. pushCode() fetches a chunk
        // between the two bytes if needed, so a pair may be split over two chunks; readers carry
        // their escape state across.
        if (m_tailRoom < 2) {
            if (escaped)
                pushCode(char(Escape));
            pushCode(c);
            continue;
        }
        if (escaped) {
            *m_tail++ = char(Escape);
            --m_tailRoom;
            ++m_codeSize;
        }
        *m_tail++ = c;
        --m_tailRoom;
        ++m_codeSize;
    }
    grewLastRow(4 * bytes.size());
}

void RowModel::clear()
{
    beginResetModel();
    m_blocks->clear();
    m_chunks->clear();
    m_rowCount = 0;
    m_codeSize = 0;
    // The tail pointed into a page just freed. With no room left, the next code byte fetches a new
    // chunk before anything is written.
    m_tail = nullptr;
    m_tailRoom = 0;
    m_lastRowChars = 0;
    m_totalChars = 0;
    m_longestRow = -1;
    m_longestChars = 0;
    m_published = 0;
    m_publishedLastGrew = false;
    endResetModel();
}

std::unique_ptr<RowModel> RowModel::takeRows()
{
    auto taken = std::make_unique<RowModel>();
    taken->m_texts = m_texts;
    taken->m_timeFormat = m_timeFormat;
    taken->m_dataOptions = m_dataOptions;
    taken->m_budget = m_budget;
    // The pages change owner without being copied, and this model goes on with empty stores under
    // the same budget.
    taken->m_blocks = std::exchange(m_blocks, std::make_unique<PageStore>(m_budget));
    taken->m_chunks = std::exchange(m_chunks, std::make_unique<PageStore>(m_budget));
    taken->m_rowCount = m_rowCount;
    taken->m_codeSize = m_codeSize;
    // The tail points into the last chunk, which moved with its store, so only the taken model may
    // go on writing there.
    taken->m_tail = std::exchange(m_tail, nullptr);
    taken->m_tailRoom = std::exchange(m_tailRoom, 0);
    taken->m_lastRowChars = m_lastRowChars;
    taken->m_totalChars = m_totalChars;
    taken->m_longestRow = m_longestRow;
    taken->m_longestChars = m_longestChars;
    // Rows not yet announced here count as published in the taken model, so it can be read through
    // the table interface without a publish().
    taken->m_published = m_rowCount;
    // Runs on the new, empty stores, so the taken rows are untouched; it zeroes the counters
    // copied above and resets the views.
    clear();
    return taken;
}

void RowModel::publish()
{
    // Growth of the last announced row is reported before new rows are inserted, while m_published
    // - 1 still names it.
    if (m_publishedLastGrew && m_published > 0) {
        const QModelIndex cell = index(int(m_published - 1), int(Column::Data));
        emit dataChanged(cell, cell, { Qt::DisplayRole, Qt::AccessibleTextRole });
    }
    m_publishedLastGrew = false;
    // Qt's views count rows in int.
    const qsizetype visible = std::min<qsizetype>(m_rowCount, std::numeric_limits<int>::max());
    if (visible <= m_published)
        return;
    const int added = int(visible - m_published);
    // rowCount() follows m_published, so it has to change between the begin and end calls. With 9
    // published and 12 stored, rows 9 to 11 are inserted and `added` is 3.
    beginInsertRows({}, int(m_published), int(visible - 1));
    m_published = visible;
    endInsertRows();
    // Sent after the insertion is complete, so that a listener finds the model consistent.
    emit rowsPublished(added);
}

template <typename F> void RowModel::forEachSegment(qint64 begin, qint64 end, F &&f) const
{
    while (begin < end) {
        // The mask and shift need ChunkSize to be a power of two matching ChunkShift. A range from
        // 3 bytes before a chunk's end to 5 bytes after it gives f two pieces, of 3 and 5 bytes. f
        // must finish with its pointer before returning, as fetching the next page may reuse the
        // memory of one read back from file; it returns false to stop early.
        const qint64 offset = begin & (ChunkSize - 1);
        const qint64 n = std::min(end - begin, ChunkSize - offset);
        if (!f(m_chunks->page(begin >> ChunkShift) + offset, n))
            return;
        begin += n;
    }
}

qsizetype RowModel::countChars(qint64 begin, qint64 end) const
{
    qsizetype chars = 0;
    // Kept outside the lambda, because an escape can be the last byte of one segment and its
    // partner the first of the next.
    bool escaped = false;
    forEachSegment(begin, end, [&](const char *p, qint64 n) {
        for (qint64 i = 0; i < n; ++i) {
            const auto b = quint8(p[i]);
            if (escaped) {
                escaped = false; // counted with its escape
            } else if (b == Escape) {
                escaped = true;
                // The whole "[XX]" is counted at the escape and its partner adds nothing: code 41
                // FF 41 04 gives 1 + 4 + 4 = 9, the length of "A[41][04]".
                chars += 4;
            } else {
                chars += RowModel::isShownAsItself(b) ? 1 : 4;
            }
        }
        return true;
    });
    return chars;
}

// Writes the Data text of the code [begin, end) to out, whole characters and whole "[XX]"
// only, at most maxChars; returns how many were written.
template <typename Char> qsizetype RowModel::decode(qint64 begin, qint64 end, Char *out, qsizetype maxChars) const
{
    qsizetype n = 0;
    bool escaped = false;
    forEachSegment(begin, end, [&](const char *p, qint64 len) {
        for (qint64 i = 0; i < len; ++i) {
            const auto b = quint8(p[i]);
            if (!escaped && RowModel::isShownAsItself(b)) {
                // Plain characters come in runs: copy a run at once.
                qint64 run = i + 1;
                while (run < len && RowModel::isShownAsItself(quint8(p[run])))
                    ++run;
                // A run may be cut at the limit since each character stands alone; the short count
                // then ends the walk.
                const qsizetype n0 = std::min<qsizetype>(qsizetype(run - i), maxChars - n);
                if constexpr (sizeof(Char) == 1)
                    std::memcpy(out + n, p + i, size_t(n0));
                else
                    std::copy(p + i, p + i + n0, out + n);
                n += n0;
                if (n0 < run - i)
                    return false;
                // The loop's own increment moves on to the first byte after the run.
                i = run - 1;
                continue;
            }
            if (!escaped && b == Escape) {
                escaped = true;
                continue;
            }
            escaped = false;
            // A "[XX]" is written whole or not at all: "A[41][04]" with room for 6 stops after 5
            // characters.
            if (maxChars - n < 4)
                return false;
            out[n] = Char('[');
            out[n + 1] = Char(HexDigits[b >> 4]);
            out[n + 2] = Char(HexDigits[b & 0x0F]);
            out[n + 3] = Char(']');
            n += 4;
        }
        return true;
    });
    return n;
}

QString RowModel::cellText(qsizetype row, Column column) const
{
    if (column == Column::Timestamp)
        return stampText(row);
    if (!m_dataOptions.isPlain())
        return shownData(row, 4 * DisplayLimit).text.left(DisplayLimit);
    const qint64 begin = rowBegin(row);
    const qint64 end = rowEnd(row);
    // A code byte yields at most 4 characters, so 3 bytes of code need room for 12 at most. The
    // text is made that large or DisplayLimit long, whichever is less, then cut to what decode()
    // wrote.
    QString text(qsizetype(std::min<qint64>(DisplayLimit, 4 * (end - begin))), Qt::Uninitialized);
    text.resize(decode(begin, end, reinterpret_cast<char16_t *>(text.data()), text.size()));
    return text;
}

QDateTime RowModel::timestamp(qsizetype row) const
{
    if (row < 0 || row >= m_rowCount)
        return {};
    return DateTimeText::fromWallClock(stampOf(row));
}

RowModel::RowKind RowModel::rowKind(qsizetype row) const
{
    if (row < 0 || row >= m_rowCount)
        return RowKind::Text;
    return (blockField(row, BlockField::Stamp) & BinaryRowBit) ? RowKind::Binary : RowKind::Text;
}

qint64 RowModel::referenceStampOf(qsizetype row) const
{
    // The first row has no predecessor and is measured against itself; in the other relative
    // formats the log's first row is the reference.
    if (m_timeFormat == TimeFormat::SincePrevious)
        return stampOf(row > 0 ? row - 1 : row);
    return stampOf(0);
}

QString RowModel::stampText(qsizetype row) const
{
    // Needs no reference row, so no second stamp is looked up.
    if (m_timeFormat == TimeFormat::DateTime)
        return m_texts.dateTimeText(stampOf(row));
    return StampText(m_texts).text(m_timeFormat, stampOf(row), referenceStampOf(row));
}

StoredBytes RowModel::storedBytes(qsizetype row, qsizetype maxBytes) const
{
    StoredBytes stored;
    if (row < 0 || row >= m_rowCount)
        return stored;
    stored.binary = rowKind(row) == RowKind::Binary;
    bool escaped = false;
    forEachSegment(rowBegin(row), rowEnd(row), [&](const char *p, qint64 n) {
        for (qint64 i = 0; i < n; ++i) {
            const auto b = quint8(p[i]);
            if (!escaped && b == Escape) {
                escaped = true;
                continue;
            }
            // Tested before a byte is added, so an escape read just before the limit leaves
            // nothing behind.
            if (stored.bytes.size() >= maxBytes)
                return false;
            stored.bytes.append(char(b));
            // Runs parallel to bytes, one flag for each: code 41 FF 41 04 gives bytes 41 41 04
            // with flags 0 1 1, which keeps a literal "A" apart from a received 0x41 shown as hex.
            stored.asHex.append(char(escaped || !RowModel::isShownAsItself(b)));
            escaped = false;
        }
        return true;
    });
    return stored;
}

ShownText RowModel::shownData(qsizetype row, qsizetype maxBytes) const
{
    return ShownBytes::render(storedBytes(row, maxBytes), m_dataOptions);
}

QString RowModel::timestampText(qsizetype row) const
{
    if (row < 0 || row >= m_rowCount)
        return {};
    return cellText(row, Column::Timestamp);
}

QString RowModel::dataText(qsizetype row) const
{
    if (row < 0 || row >= m_rowCount)
        return {};
    if (!m_dataOptions.isPlain())
        return shownData(row).text;
    // Under plain options this is the exact length, so decode() fills the uninitialised text
    // completely.
    const qsizetype chars = dataCharCount(row);
    QString text(chars, Qt::Uninitialized);
    decode(rowBegin(row), rowEnd(row), reinterpret_cast<char16_t *>(text.data()), chars);
    return text;
}

QString RowModel::dataText(qsizetype row, qsizetype maxChars) const
{
    if (row < 0 || row >= m_rowCount || maxChars <= 0)
        return {};
    if (!m_dataOptions.isPlain())
        return shownData(row, 4 * maxChars + 64).text.left(maxChars);
    QString text(std::min(maxChars, 4 * qsizetype(rowEnd(row) - rowBegin(row))), Qt::Uninitialized);
    text.resize(decode(rowBegin(row), rowEnd(row), reinterpret_cast<char16_t *>(text.data()), text.size()));
    return text;
}

qsizetype RowModel::dataCharCount(qsizetype row) const
{
    if (row < 0 || row >= m_rowCount)
        return 0;
    // The last row's length is kept while it grows; any other row's code is scanned, which may
    // read pages back from file.
    const qsizetype plain = row == m_rowCount - 1 ? m_lastRowChars : countChars(rowBegin(row), rowEnd(row));
    if (m_dataOptions.isPlain())
        return plain;
    // A Binary row may grow without end while bytes keep coming: it is counted, not made.
    if (rowKind(row) == RowKind::Binary) {
        if (!m_dataOptions.hexWithAscii || plain == 0)
            return plain;
        // The ASCII column adds its gap and one character per byte: 3 bytes make 12 characters of
        // hex, the gap, and 3 more.
        return plain + ShownBytes::AsciiGap.size() + countBytes(rowBegin(row), rowEnd(row));
    }
    return shownData(row).text.size();
}

qsizetype RowModel::countBytes(qint64 begin, qint64 end) const
{
    // Each pair has one code byte too many, so the escapes are subtracted: FF FF 04 is 3 bytes of
    // code with 1 escape, 2 bytes received. The flag keeps the second FF from counting as another
    // escape.
    qsizetype escapes = 0;
    bool escaped = false;
    forEachSegment(begin, end, [&](const char *p, qint64 n) {
        for (qint64 i = 0; i < n; ++i) {
            if (escaped) {
                escaped = false;
            } else if (quint8(p[i]) == Escape) {
                escaped = true;
                ++escapes;
            }
        }
        return true;
    });
    return qsizetype(end - begin) - escapes;
}

QByteArray RowModel::logLine(qsizetype row) const
{
    QByteArray line;
    appendLines(line, row, row, {});
    return line;
}

void RowModel::appendLines(QByteArray &out, qsizetype first, qsizetype last, QByteArrayView lineEnd) const
{
    first = std::max<qsizetype>(first, 0);
    // Both ends are inclusive and clamped to the stored rows; an empty model gives last = -1 and
    // adds nothing.
    last = std::min(last, m_rowCount - 1);
    if (last < first)
        return;
    if (!showsPlainly()) {
        for (qsizetype row = first; row <= last; ++row) {
            out += cellText(row, Column::Timestamp).toLocal8Bit();
            out += '\t';
            // Takes dataText() rather than cellText(), which would cut the row at DisplayLimit.
            out += dataText(row).toLocal8Bit();
            out += lineEnd;
        }
        return;
    }
    // One pass, writing into spare room: a Data character mostly takes one byte of code, so
    // the code size is a close first guess; hex-heavy rows make the buffer grow by doubling.
    qsizetype at = out.size();
    const qsizetype perRow = 24 + 1 + lineEnd.size();
    out.resize(at + qsizetype(rowEnd(last) - rowBegin(first)) + (last - first + 1) * perRow);
    for (qsizetype row = first; row <= last; ++row) {
        const qint64 stamp = stampOf(row);
        const QByteArrayView timestampText = m_texts.dateTimeText8Bit(stamp);
        const qint64 begin = rowBegin(row);
        const qint64 end = rowEnd(row);
        // The most this row can take, with every code byte as 4 characters. Having that much room
        // means decode() cannot stop short and the line end still fits after it.
        const qsizetype most = timestampText.size() + 1 + qsizetype(4 * (end - begin)) + lineEnd.size();
        if (out.size() - at < most)
            out.resize(std::max(2 * out.size(), at + most));
        // Fetched anew for each row, since the resize above may have moved the data.
        char *const buffer = out.data();
        std::memcpy(buffer + at, timestampText.data(), size_t(timestampText.size()));
        at += timestampText.size();
        buffer[at++] = '\t';
        at += decode(begin, end, buffer + at, out.size() - at);
        if (!lineEnd.isEmpty()) {
            std::memcpy(buffer + at, lineEnd.data(), size_t(lineEnd.size()));
            at += lineEnd.size();
        }
    }
    // Cuts off the spare room, which holds no text.
    out.resize(at);
}

qsizetype RowModel::memoryUsage() const
{
    // Filed pages cost no page memory here, but each still has its null entry in the store's list,
    // so pointers are counted for all pages.
    const qsizetype pages = m_blocks->residentPageCount() + m_chunks->residentPageCount();
    const qsizetype pointers = m_blocks->pageCount() + m_chunks->pageCount();
    return qsizetype(sizeof(*this)) + 2 * qsizetype(sizeof(PageStore)) + pages * PageStore::PageSize
        + pointers * qsizetype(sizeof(void *));
}

qsizetype RowModel::filedBytes() const
{
    return (m_blocks->filedPageCount() + m_chunks->filedPageCount()) * PageStore::PageSize;
}
