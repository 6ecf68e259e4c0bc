#include "archivedpage.h"

#include "currentrowtext.h"
#include "frozenlogmodel.h"
#include "logcopy.h"
#include "rowmodel.h"

#include <QKeyEvent>
#include <QVBoxLayout>

FrozenLogView::FrozenLogView(std::unique_ptr<RowModel> rows, QWidget *parent)
    : LogListView(parent)
    , m_model(new FrozenLogModel(std::move(rows), this))
{
    RowModel &shown = m_model->rows();
    // Rows that had not been shown yet when the log was archived: nothing follows them now.
    shown.publish();
    setModel(&shown);
    setLogColumns(true);
    timestampsChanged();
    setAccessibleName(tr("Archived log"));
}

void FrozenLogView::setShowsMilliseconds(bool on)
{
    m_model->setShowsMilliseconds(on);
    timestampsChanged();
}

void FrozenLogView::setTimeFormat(TimeFormat format)
{
    m_model->setTimeFormat(format);
    timestampsChanged();
}

void FrozenLogView::setDataOptions(const DataOptions &options)
{
    m_model->setDataOptions(options);
}

void FrozenLogView::timestampsChanged()
{
    // The Timestamp column fits the texts in their new form.
    setTimestampSample(m_model->rows().sampleTimestampText());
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
    auto *rowText = new CurrentRowText(*m_view, m_view->log().rows(), this);
    rowText->setObjectName(QStringLiteral("archivedRowText"));
    layout->addWidget(rowText);
    // A copy of the list's colour at archiving time: later colour changes leave the page alone.
    QPalette palette = m_view->palette();
    palette.setColor(QPalette::Base, background);
    m_view->setPalette(palette);
}
