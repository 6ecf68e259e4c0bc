#pragma once

#include "loglistview.h"

#include <QWidget>

class FrozenLogModel;

// The read-only "text control" of an archived page: the frozen log, one line per row.
// Lines can be selected and copied (Ctrl+C puts the selected lines on the clipboard,
// LF-ended; Ctrl+A selects all); nothing can be edited. A list of lines instead of one
// editable text document keeps archiving a million-row log quick.
class FrozenLogView : public LogListView
{
    Q_OBJECT

public:
    FrozenLogView(QByteArray lfText, QWidget *parent = nullptr);

    const FrozenLogModel &log() const { return *m_model; }
    // The selected lines in order, each followed by LF.
    QByteArray selectedText() const;

protected:
    void keyPressEvent(QKeyEvent *event) override;

private:
    FrozenLogModel *m_model = nullptr;
};

// A page of the page control holding one archived log. Its Tag is the index of its
// text control in the window's list of archived text controls; it never changes.
class ArchivedPage : public QWidget
{
    Q_OBJECT

public:
    ArchivedPage(QByteArray lfText, const QColor &background, QWidget *parent = nullptr);

    FrozenLogView *textControl() const { return m_view; }
    int Tag = -1;

private:
    FrozenLogView *m_view = nullptr;
};
