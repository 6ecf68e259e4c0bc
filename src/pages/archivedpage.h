#pragma once

#include "displayoptions.h"
#include "loglistview.h"

#include <QWidget>

#include <memory>

class FrozenLogModel;
class RowModel;

// The read-only list of an archived page: the frozen rows under the same "Timestamp" and
// "Data" header as the current log, drawn as it draws them. Rows can be selected and copied
// (Ctrl+C puts the selected lines on the clipboard, LF-ended; Ctrl+A selects all); nothing can
// be edited. A list over the log's own rows makes archiving a log of any size instant.
class FrozenLogView : public LogListView
{
    Q_OBJECT

public:
    FrozenLogView(std::unique_ptr<RowModel> rows, QWidget *parent = nullptr);

    const FrozenLogModel &log() const { return *m_model; }
    void setShowsMilliseconds(bool on);
    void setTimeFormat(TimeFormat format);
    void setDataOptions(const DataOptions &options);

protected:
    void keyPressEvent(QKeyEvent *event) override;

private:
    void timestampsChanged();

    FrozenLogModel *m_model = nullptr;
};

// A page of the window's pages holding one archived log.
class ArchivedPage : public QWidget
{
    Q_OBJECT

public:
    ArchivedPage(std::unique_ptr<RowModel> rows, const QColor &background, QWidget *parent = nullptr);

    FrozenLogView *view() const { return m_view; }
    const FrozenLogModel &log() const { return m_view->log(); }
    void setShowsMilliseconds(bool on) { m_view->setShowsMilliseconds(on); }
    void setTimeFormat(TimeFormat format) { m_view->setTimeFormat(format); }
    void setDataOptions(const DataOptions &options) { m_view->setDataOptions(options); }

private:
    FrozenLogView *m_view = nullptr;
};
