#pragma once

#include "displayoptions.h"
#include "loglines.h"

#include <QAbstractListModel>
#include <QByteArray>

#include <memory>

class RowModel;

// The frozen rows of an archived log, one Log line (Timestamp, TAB, Data) per row, shown
// line by line. It keeps the rows as the log held them and makes a line's text only when
// asked for, so archiving costs nothing per row and export and copy give the lines
// byte for byte as the current log would have.
class FrozenLogModel : public QAbstractListModel, public LogLines
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(FrozenLogModel)

public:
    explicit FrozenLogModel(std::unique_ptr<RowModel> rows, QObject *parent = nullptr);
    ~FrozenLogModel() override;

    int rowCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;

    // The rows themselves, for a view that shows them in their columns.
    RowModel &rows() { return *m_rows; }
    const RowModel &rows() const { return *m_rows; }

    qsizetype lineCount() const override;
    QByteArray line(qsizetype row) const;
    void appendLines(QByteArray &out, qsizetype first, qsizetype last, QByteArrayView lineEnd) const override;
    // Every line followed by LF, made in one piece: for small logs and checks.
    QByteArray text() const;
    qsizetype memoryUsage() const;
    // Timestamps with milliseconds or without; every line changes.
    void setShowsMilliseconds(bool on);
    bool showsMilliseconds() const;
    // Display options of the rows (RowModel's); every line changes.
    void setTimeFormat(TimeFormat format);
    void setDataOptions(const DataOptions &options);

private:
    void allLinesChanged();

    std::unique_ptr<RowModel> m_rows;
};
