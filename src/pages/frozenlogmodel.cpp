#include "frozenlogmodel.h"

#include <QString>

#include <cstring>

FrozenLogModel::FrozenLogModel(QByteArray lfText, QObject *parent)
    : QAbstractListModel(parent)
    , m_text(std::move(lfText))
{
    if (m_text.endsWith('\n'))
        m_text.chop(1);
    if (m_text.isEmpty())
        return;
    m_lineStarts.reserve(size_t(m_text.count('\n')) + 1);
    m_lineStarts.push_back(0);
    const char *const begin = m_text.constData();
    const char *const end = begin + m_text.size();
    for (const char *p = begin; (p = static_cast<const char *>(std::memchr(p, '\n', size_t(end - p)))); ++p)
        m_lineStarts.push_back(p - begin + 1);
    m_lineCount = qsizetype(m_lineStarts.size());
    m_text.append('\n');
}

int FrozenLogModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(m_lineCount);
}

QByteArrayView FrozenLogModel::line(qsizetype row) const
{
    const qsizetype start = m_lineStarts[size_t(row)];
    const qsizetype next = row + 1 < m_lineCount ? m_lineStarts[size_t(row + 1)] : m_text.size();
    return QByteArrayView(m_text).sliced(start, next - start - 1);
}

QVariant FrozenLogModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.row() >= m_lineCount)
        return {};
    if (role != Qt::DisplayRole && role != Qt::AccessibleTextRole)
        return {};
    const QByteArrayView bytes = line(index.row());
    QString text = QString::fromLocal8Bit(bytes);
    // A TAB renders as a box in a list cell: show it as the gap it stands for.
    text.replace(QLatin1Char('\t'), QLatin1String("    "));
    return text;
}
