#include "archivedpage.h"

#include "frozenlogmodel.h"

#include <QApplication>
#include <QClipboard>
#include <QHeaderView>
#include <QKeyEvent>
#include <QVBoxLayout>

#include <algorithm>

FrozenLogView::FrozenLogView(QByteArray lfText, QWidget *parent)
    : LogListView(parent)
    , m_model(new FrozenLogModel(std::move(lfText), this))
{
    setModel(m_model);
    horizontalHeader()->hide();
    setTextElideMode(Qt::ElideNone);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    setAccessibleName(tr("Archived log"));

    // One column as wide as the longest line, so long lines scroll instead of being cut.
    qsizetype longest = 0;
    QByteArrayView longestLine;
    for (qsizetype row = 0; row < m_model->rowCount(); ++row) {
        const QByteArrayView line = m_model->line(row);
        if (line.size() > longest) {
            longest = line.size();
            longestLine = line;
        }
    }
    const int width = fontMetrics().horizontalAdvance(QString::fromLocal8Bit(longestLine).replace(
                          QLatin1Char('\t'), QLatin1String("    ")))
        + 16;
    horizontalHeader()->resizeSection(0, std::max(width, 100));
}

QByteArray FrozenLogView::selectedText() const
{
    QList<int> rows;
    const QModelIndexList selected = selectionModel()->selectedRows();
    rows.reserve(selected.size());
    for (const QModelIndex &index : selected)
        rows.append(index.row());
    std::sort(rows.begin(), rows.end());
    QByteArray text;
    for (const int row : std::as_const(rows)) {
        text.append(m_model->line(row));
        text.append('\n');
    }
    return text;
}

void FrozenLogView::keyPressEvent(QKeyEvent *event)
{
    if (event->matches(QKeySequence::Copy)) {
        QApplication::clipboard()->setText(QString::fromLocal8Bit(selectedText()));
        event->accept();
        return;
    }
    LogListView::keyPressEvent(event);
}

ArchivedPage::ArchivedPage(QByteArray lfText, const QColor &background, QWidget *parent)
    : QWidget(parent)
    , m_view(new FrozenLogView(std::move(lfText), this))
{
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_view);
    // A copy of the list's colour at archiving time: later colour changes leave the page alone.
    QPalette palette = m_view->palette();
    palette.setColor(QPalette::Base, background);
    m_view->setPalette(palette);
}
