#include "archivedpage.h"

#include "frozenlogmodel.h"
#include "logcopy.h"
#include "rowmodel.h"

#include <QHeaderView>
#include <QKeyEvent>
#include <QVBoxLayout>

#include <algorithm>

FrozenLogView::FrozenLogView(std::unique_ptr<RowModel> rows, QWidget *parent)
    : LogListView(parent)
    , m_model(new FrozenLogModel(std::move(rows), this))
{
    setModel(m_model);
    horizontalHeader()->hide();
    setTextElideMode(Qt::ElideNone);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    setAccessibleName(tr("Archived log"));
    fitColumnToLongestLine();
}

void FrozenLogView::setShowsMilliseconds(bool on)
{
    m_model->setShowsMilliseconds(on);
    fitColumnToLongestLine();
}

void FrozenLogView::setTimeFormat(TimeFormat format)
{
    m_model->setTimeFormat(format);
    fitColumnToLongestLine();
}

void FrozenLogView::setDataOptions(const DataOptions &options)
{
    m_model->setDataOptions(options);
    fitColumnToLongestLine();
}

void FrozenLogView::fitColumnToLongestLine()
{
    // One column as wide as the longest line, so long lines scroll instead of being cut.
    const qsizetype longest = m_model->longestLine();
    const QString longestLine = longest < 0 ? QString() : m_model->data(m_model->index(int(longest))).toString();
    const int width = fontMetrics().horizontalAdvance(longestLine) + 16;
    horizontalHeader()->resizeSection(0, std::max(width, 100));
}

void FrozenLogView::keyPressEvent(QKeyEvent *event)
{
    if (event->matches(QKeySequence::Copy)) {
        LogCopy::copySelectedLines(*m_model, *selectionModel());
        event->accept();
        return;
    }
    LogListView::keyPressEvent(event);
}

ArchivedPage::ArchivedPage(std::unique_ptr<RowModel> rows, const QColor &background, QWidget *parent)
    : QWidget(parent)
    , m_view(new FrozenLogView(std::move(rows), this))
{
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_view);
    // A copy of the list's colour at archiving time: later colour changes leave the page alone.
    QPalette palette = m_view->palette();
    palette.setColor(QPalette::Base, background);
    m_view->setPalette(palette);
}
