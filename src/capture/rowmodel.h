#pragma once

#include "datetimetext.h"
#include "displayoptions.h"
#include "loglines.h"
#include "pagestore.h"
#include "shownbytes.h"

#include <QAbstractTableModel>
#include <QByteArray>
#include <QByteArrayView>
#include <QDateTime>
#include <QLocale>

#include <limits>
#include <memory>

// The rows of the current log: a timestamp and the Data of each row, appended at the end,
// only the last row growing. The model is the one store of the rows; texts are made when
// asked for (data(), logLine(), appendLines()).
//
// Storage: per row its stamp (local wall-clock milliseconds, with a bit marking a Binary row)
// and where its Data begins, in pages of rows; all Data in one arena of pages, in a compact code that never takes more
// bytes than the Data has characters:
//   0x20..0x7F          the character itself
//   0x00..0x1F, 0x80..0xFE   that byte, shown as "[XX]"
//   0xFF v              the byte v (0x20..0x7F or 0xFF), shown as "[XX]"
// Nothing is ever copied to grow a row, and no container doubles with the row count. Under a
// memory budget (setMemoryBudget) the oldest pages may live on disk: reading them is slower,
// nothing else changes. Reading never emits: rows that cannot be read back show as zero
// bytes, and the budget tells of it afterwards.
//
// The view is told in batches: appends only change the stored rows; publish() announces all
// rows stored since the last publish at once, and a change of the row that was last when it
// was published. rowCount() is the published count. clear() resets the model at once.
// The cost of one publish does not depend on how many rows there are.
//
// A cell shows at most DisplayLimit characters of Data: a view lays out a cell's whole text
// on every paint and size hint, and a row without line ends can grow without limit. The full
// Data is in dataText(), logLine() and appendLines().
//
// Display options (setDataOptions, setTimeFormat) change only what is shown, never what is
// stored: cells, dataText(), logLine() and appendLines() follow them, so find, copy and export
// give what the list shows. With the defaults every text is the plain one, made as fast as ever.
class RowModel : public QAbstractTableModel, public LogLines
{
    Q_OBJECT

public:
    enum class Column { Timestamp, Data };
    // How a row was captured: a Binary row shows every byte as hex.
    enum class RowKind { Text, Binary };
    // The Data cell's StyledRun list (QList<StyledRun>), empty for a row without colours.
    static constexpr int StyledRunsRole = Qt::UserRole + 1;
    static constexpr int ColumnCount = 2;
    static constexpr qsizetype DisplayLimit = 1024;

    // The bytes a row shows as themselves; every other byte is shown as "[XX]".
    static constexpr bool isShownAsItself(quint8 b) { return b >= 0x20 && b <= 0x7F; }

    explicit RowModel(QObject *parent = nullptr);
    ~RowModel() override;
    Q_DISABLE_COPY_MOVE(RowModel)

    int rowCount(const QModelIndex &parent = {}) const override;
    int columnCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex &index) const override;

    // The budget the rows' memory counts against, shared by the models it is given to and
    // by the models takeRows() makes. Only while the model has no rows.
    void setMemoryBudget(std::shared_ptr<MemoryBudget> budget);
    const std::shared_ptr<MemoryBudget> &memoryBudget() const { return m_budget; }

    // The locale of the Timestamp texts; QLocale::system() unless set.
    void setLocale(const QLocale &locale);
    QLocale locale() const { return m_texts.locale(); }
    // Timestamp texts with milliseconds (hh:mm:ss.zzz); off by default, kept by takeRows().
    void setShowsMilliseconds(bool on);
    bool showsMilliseconds() const { return m_texts.showsMilliseconds(); }
    // How Timestamps are written; TimeFormat::DateTime by default, kept by takeRows().
    void setTimeFormat(TimeFormat format);
    TimeFormat timeFormat() const { return m_timeFormat; }
    // How Data is shown; all off by default, kept by takeRows().
    void setDataOptions(const DataOptions &options);
    const DataOptions &dataOptions() const { return m_dataOptions; }
    // A Timestamp text as wide as this model's widest, to size a column by.
    QString sampleTimestampText() const;

    // Adds a row with empty Data at the end, stamped with the stamp's own date and time.
    void appendRow(const QDateTime &stamp);
    void appendRow(DateTimeText::WallClock stamp, RowKind kind = RowKind::Text);
    // Append to the last row's Data; without rows they do nothing.
    // A character outside 0x20..0x7F is appended as its hex byte text.
    void appendLiteral(char c);
    // Every byte must lie in 0x20..0x7F.
    void appendLiterals(QByteArrayView text);
    void appendHex(quint8 byte);
    // Every byte as its hex byte text, as appendHex() one by one.
    void appendHexBytes(QByteArrayView bytes);
    // Removes every row and tells the view at once (a model reset).
    void clear();
    // Moves every row, published or not, into a new model (all published there, with this
    // model's locale) and leaves this one empty as clear() does. Nothing is copied: it
    // costs the same for a million rows as for ten.
    std::unique_ptr<RowModel> takeRows();
    // Tells the view about everything appended since the last publish.
    void publish();

    qsizetype storedRowCount() const { return m_rowCount; }
    qsizetype publishedRowCount() const { return m_published; }
    QDateTime timestamp(qsizetype row) const;
    RowKind rowKind(qsizetype row) const;
    // The row's bytes as stored, at most maxBytes of them.
    StoredBytes storedBytes(qsizetype row, qsizetype maxBytes = std::numeric_limits<qsizetype>::max()) const;
    QString timestampText(qsizetype row) const;
    QString dataText(qsizetype row) const;
    // The first maxChars characters of the row's Data.
    QString dataText(qsizetype row, qsizetype maxChars) const;
    qsizetype dataCharCount(qsizetype row) const;
    // Timestamp, TAB, Data in 8-bit text (the Timestamp in the platform's 8-bit encoding).
    QByteArray logLine(qsizetype row) const;
    // As lines: every stored row, published or not. appendLines() gives the Log line texts of
    // rows first..last (both included), each followed by lineEnd; nothing when last < first.
    qsizetype lineCount() const override { return m_rowCount; }
    void appendLines(QByteArray &out, qsizetype first, qsizetype last, QByteArrayView lineEnd) const override;

    // Bytes held in memory by the rows (pages, bookkeeping), for measurements.
    qsizetype memoryUsage() const;
    // Bytes of rows moved to disk.
    qsizetype filedBytes() const;
    qsizetype totalDataCharCount() const { return m_totalChars; }
    // The row with the most Data characters (the first of them), -1 without rows.
    qsizetype longestRow() const { return m_longestRow; }
    qsizetype longestRowCharCount() const { return m_longestChars; }

signals:
    // After a publish() that made rows visible; added is how many.
    void rowsPublished(int added);

private:
    // A page of rows: RowsPerBlock stamps, then RowsPerBlock code offsets.
    static constexpr qsizetype RowsPerBlock = PageStore::PageSize / (2 * qsizetype(sizeof(qint64)));
    static constexpr int ChunkShift = 16;
    static constexpr qint64 ChunkSize = qint64(1) << ChunkShift;
    static_assert(ChunkSize == PageStore::PageSize);

    enum class BlockField { Stamp, Begin };
    // Set in a Binary row's stamp field: wall-clock milliseconds never reach it.
    static constexpr qint64 BinaryRowBit = qint64(1) << 62;
    qint64 blockField(qsizetype row, BlockField field) const;
    void setBlockField(qsizetype row, BlockField field, qint64 value);
    qint64 stampOf(qsizetype row) const { return blockField(row, BlockField::Stamp) & ~BinaryRowBit; }
    // The stamp a SinceStart or SincePrevious text counts from.
    qint64 referenceStampOf(qsizetype row) const;
    QString stampText(qsizetype row) const;
    ShownText shownData(qsizetype row, qsizetype maxBytes = std::numeric_limits<qsizetype>::max()) const;
    bool showsPlainly() const { return m_dataOptions.isPlain() && m_timeFormat == TimeFormat::DateTime; }
    void dataChangedEverywhere();
    qint64 rowBegin(qsizetype row) const { return blockField(row, BlockField::Begin); }
    qint64 rowEnd(qsizetype row) const { return row + 1 < m_rowCount ? rowBegin(row + 1) : m_codeSize; }
    void newCodeChunk();
    void pushCode(char code);
    void grewLastRow(qsizetype chars);
    template <typename F> void forEachSegment(qint64 begin, qint64 end, F &&f) const;
    qsizetype countChars(qint64 begin, qint64 end) const;
    // How many bytes the code [begin, end) stores.
    qsizetype countBytes(qint64 begin, qint64 end) const;
    template <typename Char> qsizetype decode(qint64 begin, qint64 end, Char *out, qsizetype maxChars) const;
    QString cellText(qsizetype row, Column column) const;
    void timestampsChanged();

    DateTimeText m_texts;
    TimeFormat m_timeFormat = TimeFormat::DateTime;
    DataOptions m_dataOptions;
    std::shared_ptr<MemoryBudget> m_budget;
    std::unique_ptr<PageStore> m_blocks;
    std::unique_ptr<PageStore> m_chunks;
    qsizetype m_rowCount = 0;
    qint64 m_codeSize = 0;
    char *m_tail = nullptr; // next free byte of the last chunk
    qint64 m_tailRoom = 0;
    qsizetype m_lastRowChars = 0;
    qsizetype m_totalChars = 0;
    qsizetype m_longestRow = -1;
    qsizetype m_longestChars = 0;
    qsizetype m_published = 0;
    bool m_publishedLastGrew = false;
};
