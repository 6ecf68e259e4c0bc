#pragma once

#include <QAbstractListModel>
#include <QByteArray>

#include <vector>

// The frozen text of an archived log, one line per archived row, shown line by line.
// The text is kept in the LF-separated form it was archived in, so export and copy give
// it back byte for byte; a line is decoded only when the view asks for it.
class FrozenLogModel : public QAbstractListModel
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(FrozenLogModel)

public:
    // lfText: lines separated by LF, with or without an LF after the last one.
    explicit FrozenLogModel(QByteArray lfText, QObject *parent = nullptr);

    int rowCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;

    // Every line followed by LF.
    const QByteArray &text() const { return m_text; }
    QByteArrayView line(qsizetype row) const;

private:
    QByteArray m_text;
    std::vector<qsizetype> m_lineStarts;
    qsizetype m_lineCount = 0;
};
