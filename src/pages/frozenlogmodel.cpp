/*
 * Presents a RowModel as a plain list of text lines. Storage, line building and display options
 * stay in the wrapped model; a setter passes an option on only if it differs, and
 * allLinesChanged() then makes views fetch their text again.
 */
#include "frozenlogmodel.h"

#include "rowmodel.h"

#include <QString>

#include <limits>

// Null rows become an empty RowModel, so the other methods can use m_rows without a check.
FrozenLogModel::FrozenLogModel(std::unique_ptr<RowModel> rows, QObject *parent)
    : QAbstractListModel(parent)
    , m_rows(rows ? std::move(rows) : std::make_unique<RowModel>())
{ }

// Defined here because the unique_ptr needs the complete RowModel to delete it, and the header
// only declares it.
FrozenLogModel::~FrozenLogModel() = default;

qsizetype FrozenLogModel::lineCount() const
{
    return m_rows->storedRowCount();
}

int FrozenLogModel::rowCount(const QModelIndex &parent) const
{
    // Qt's views count rows in int.
    return parent.isValid() ? 0 : int(std::min<qsizetype>(lineCount(), std::numeric_limits<int>::max()));
}

QByteArray FrozenLogModel::line(qsizetype row) const
{
    return m_rows->logLine(row);
}

void FrozenLogModel::appendLines(QByteArray &out, qsizetype first, qsizetype last, QByteArrayView lineEnd) const
{
    m_rows->appendLines(out, first, last, lineEnd);
}

// The last row is inclusive: 3 lines are asked for as 0 to 2, an empty log as 0 to -1.
QByteArray FrozenLogModel::text() const
{
    QByteArray text;
    appendLines(text, 0, lineCount() - 1, "\n");
    return text;
}

qsizetype FrozenLogModel::memoryUsage() const
{
    return m_rows->memoryUsage();
}

void FrozenLogModel::setShowsMilliseconds(bool on)
{
    if (on == m_rows->showsMilliseconds())
        return;
    m_rows->setShowsMilliseconds(on);
    allLinesChanged();
}

void FrozenLogModel::setTimeFormat(TimeFormat format)
{
    if (format == m_rows->timeFormat())
        return;
    m_rows->setTimeFormat(format);
    allLinesChanged();
}

void FrozenLogModel::setDataOptions(const DataOptions &options)
{
    if (options == m_rows->dataOptions())
        return;
    m_rows->setDataOptions(options);
    allLinesChanged();
}

// An empty model has no index to name, so nothing is emitted.
void FrozenLogModel::allLinesChanged()
{
    if (rowCount() > 0)
        emit dataChanged(index(0), index(rowCount() - 1), { Qt::DisplayRole, Qt::AccessibleTextRole });
}

bool FrozenLogModel::showsMilliseconds() const
{
    return m_rows->showsMilliseconds();
}

QVariant FrozenLogModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.row() >= lineCount())
        return {};
    if (role != Qt::DisplayRole && role != Qt::AccessibleTextRole)
        return {};
    QString text = QString::fromLocal8Bit(line(index.row()));
    // A TAB renders as a box in a list cell: show it as the gap it stands for.
    text.replace(QLatin1Char('\t'), QLatin1String("    "));
    // The gap is for display only; line() and text() keep the TAB.
    return text;
}
