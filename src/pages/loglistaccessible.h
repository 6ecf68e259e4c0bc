#pragma once

#include <QAccessibleWidget>
#include <QHash>
#include <QItemSelectionModel>

class LogListView;

// What assistive technology sees of a log list: a table of rows under its named column
// headers. Qt's own table interface would also offer the row header the list hides (row
// numbers) and its corner button, an unnamed pane.
class LogListAccessible : public QAccessibleWidget, public QAccessibleTableInterface
{
public:
    explicit LogListAccessible(LogListView *view);
    ~LogListAccessible() override;

    // For QAccessible::installFactory.
    static QAccessibleInterface *create(const QString &className, QObject *object);

    int childCount() const override;
    QAccessibleInterface *child(int index) const override;
    int indexOfChild(const QAccessibleInterface *child) const override;
    QAccessibleInterface *childAt(int x, int y) const override;
    void *interface_cast(QAccessible::InterfaceType type) override;

    QAccessibleInterface *caption() const override { return nullptr; }
    QAccessibleInterface *summary() const override { return nullptr; }
    QAccessibleInterface *cellAt(int row, int column) const override;
    int columnCount() const override;
    int rowCount() const override;
    QString columnDescription(int column) const override;
    QString rowDescription(int /*row*/) const override { return {}; }
    int selectedCellCount() const override;
    int selectedColumnCount() const override { return 0; }
    int selectedRowCount() const override;
    QList<QAccessibleInterface *> selectedCells() const override;
    QList<int> selectedColumns() const override { return {}; }
    QList<int> selectedRows() const override;
    bool isColumnSelected(int /*column*/) const override { return false; }
    bool isRowSelected(int row) const override;
    bool selectRow(int row) override;
    bool selectColumn(int /*column*/) override { return false; }
    bool unselectRow(int row) override;
    bool unselectColumn(int /*column*/) override { return false; }
    void modelChange(QAccessibleTableModelChangeEvent *event) override;

private:
    LogListView *view() const;
    int headerRows() const;
    bool changeRowSelection(int row, QItemSelectionModel::SelectionFlag change);
    void forgetChildren();

    // Cells are made when asked for and kept, with their ids, until the rows change.
    mutable QHash<int, QAccessible::Id> m_children;
};
