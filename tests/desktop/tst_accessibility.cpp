// What assistive technology learns about the window: a name for every control, a
// description for the buttons that act on a press, and the texts of the rows.
#include "windowfixture.h"

#include "archivedpage.h"
#include "mousepressbutton.h"
#include "rowmodel.h"

#include <QAccessible>
#include <QPushButton>
#include <QTabWidget>
#include <QtTest>

#include <functional>

namespace {

using ControlOf = std::function<QWidget *(const WindowParts &)>;

// Qt keeps and owns the interface it returns, so callers must not delete it.
QAccessibleInterface *accessibleOf(QObject *object)
{
    return QAccessible::queryAccessibleInterface(object);
}

// Trimming makes a name of blanks count as empty, and an object with no interface gives an empty
// name as well, so both fail the same check.
QString nameOf(QObject *object)
{
    QAccessibleInterface *interface = accessibleOf(object);
    return interface ? interface->text(QAccessible::Name).trimmed() : QString();
}

// Every visible node below `node` whose name is empty, as a path of class names and roles.
void collectUnnamed(QAccessibleInterface *node, const QString &path, QStringList &unnamed)
{
    // Walks depth first and extends the path on the way down; a push button right under the window
    // would be listed as "MainWindow/QPushButton(role 0x2b)".
    for (int i = 0; i < node->childCount(); ++i) {
        QAccessibleInterface *child = node->child(i);
        // Skipping an invisible node skips its whole subtree, which is why the caller has to show
        // the pages one after the other.
        if (!child || child->state().invisible)
            continue;
        // Nodes such as table cells may have no QObject behind them, so there is no class name to
        // ask for.
        const char *className = child->object() ? child->object()->metaObject()->className() : "item";
        const QString childPath = QStringLiteral("%1/%2(role 0x%3)")
                                      .arg(path, QString::fromLatin1(className))
                                      .arg(int(child->role()), 0, 16);
        // A tab widget's page stack is its own plumbing, a frame around the page shown.
        if (child->role() != QAccessible::LayeredPane && child->text(QAccessible::Name).trimmed().isEmpty())
            unnamed.append(childPath);
        // Goes on below unnamed nodes and page stacks too, so one missing name does not hide
        // others further down.
        collectUnnamed(child, childPath, unnamed);
    }
}

QString cellName(QAccessibleTableInterface *table, int row, int column)
{
    // A missing cell gives a text that no expected value equals, so the comparison fails with a
    // readable message instead of a null access.
    QAccessibleInterface *cell = table->cellAt(row, column);
    return cell ? cell->text(QAccessible::Name) : QStringLiteral("<no cell>");
}

} // namespace

// Lets QTest carry a ControlOf in a data column. The macro specialises a Qt template, so it stands
// outside the namespaces and before the first addColumn.
Q_DECLARE_METATYPE(ControlOf)

class TestAccessibility : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // One window for all cases: started on a pseudo-terminal, one log archived to a page
    // and one row in the current log.
    void initTestCase()
    {
        // The steps below depend on each other: the first line must have arrived as a row before
        // the archive action runs, and the second is written after it so that it lands in the
        // current log.
        m_fixture = std::make_unique<WindowFixture>();
        MainWindow &window = m_fixture->start();
        const WindowParts &parts = m_fixture->parts();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        QVERIFY(m_fixture->pty.write("archived line\n"));
        QVERIFY(m_fixture->waitForRows(1));
        parts.archiveAction->trigger();
        // Page 0 is the current log, page 1 the archive just made; later cases rely on these
        // indexes.
        QCOMPARE(parts.pages->count(), 2);
        QVERIFY(m_fixture->pty.write("hello\n"));
        // One row again, not two: the archived line is no longer counted in the current log.
        QVERIFY(m_fixture->waitForRows(1));
        QVERIFY2(m_fixture->errors.isEmpty(), qPrintable(m_fixture->errors.join(u'\n')));
    }

    void cleanupTestCase() { m_fixture.reset(); }

    void controlHasName_data()
    {
        // A row holds the way to a control rather than its pointer; controlHasName looks it up in
        // the fixture's parts when it runs.
        QTest::addColumn<ControlOf>("control");
        QTest::addRow("window") << ControlOf([](const WindowParts &w) -> QWidget * { return &w.window; });
        QTest::addRow("button panel") << ControlOf([](const WindowParts &w) { return w.buttonPanel; });
        QTest::addRow("port button") << ControlOf([](const WindowParts &w) -> QWidget * { return w.portButton; });
        QTest::addRow("baud button") << ControlOf([](const WindowParts &w) -> QWidget * { return w.baudButton; });
        QTest::addRow("mode button") << ControlOf([](const WindowParts &w) -> QWidget * { return w.modeButton; });
        QTest::addRow("font button") << ControlOf([](const WindowParts &w) -> QWidget * { return w.fontButton; });
        QTest::addRow("text colour button")
            << ControlOf([](const WindowParts &w) -> QWidget * { return w.textColorButton; });
        QTest::addRow("background colour button")
            << ControlOf([](const WindowParts &w) -> QWidget * { return w.backgroundColorButton; });
        QTest::addRow("Clear/Close button")
            << ControlOf([](const WindowParts &w) -> QWidget * { return w.clearCloseButton; });
        QTest::addRow("export button") << ControlOf([](const WindowParts &w) -> QWidget * { return w.exportButton; });
        QTest::addRow("time sync button") << ControlOf([](const WindowParts &w) -> QWidget * { return w.syncButton; });
        QTest::addRow("pages") << ControlOf([](const WindowParts &w) -> QWidget * { return w.pages; });
        QTest::addRow("current page") << ControlOf([](const WindowParts &w) { return w.currentPage; });
        QTest::addRow("current log") << ControlOf([](const WindowParts &w) -> QWidget * { return w.currentLog; });
        // Index 1 exists because initTestCase archived one log.
        QTest::addRow("archived page") << ControlOf([](const WindowParts &w) { return w.pages->widget(1); });
    }

    void controlHasName()
    {
        QFETCH(ControlOf, control);
        QWidget *widget = control(m_fixture->parts());
        // A null control must stop the case here, since the next line asks the widget for its
        // class name.
        QVERIFY(widget);
        QVERIFY2(!nameOf(widget).isEmpty(), widget->metaObject()->className());
    }

    // Catches what the table above does not list: tabs, headers, controls added later.
    // Each page is walked while it is shown; hidden pages are not reachable.
    void nothingReachableIsUnnamed()
    {
        MainWindow &window = m_fixture->window();
        const WindowParts &parts = m_fixture->parts();
        QStringList unnamed;
        for (int page = 0; page < parts.pages->count(); ++page) {
            parts.pages->setCurrentIndex(page);
            // The path starts with the window's name, but the window itself is not checked, just
            // the nodes below it; its own name is a row of controlHasName.
            collectUnnamed(accessibleOf(&window), QStringLiteral("MainWindow"), unnamed);
        }
        // The window is shared, so the current page is put in front again for the cases that
        // follow.
        parts.pages->setCurrentIndex(0);
        // Parts outside the pages are visited once per page, so an unnamed one would be listed
        // twice with the same path.
        unnamed.removeDuplicates();
        QVERIFY2(unnamed.isEmpty(), qPrintable(unnamed.join(u'\n')));
    }

    // These act on a press and open a menu or change the server: nothing in the caption says so.
    void pressButtonIsDescribed_data()
    {
        QTest::addColumn<ControlOf>("control");
        QTest::addRow("port button") << ControlOf([](const WindowParts &w) -> QWidget * { return w.portButton; });
        QTest::addRow("baud button") << ControlOf([](const WindowParts &w) -> QWidget * { return w.baudButton; });
        QTest::addRow("mode button") << ControlOf([](const WindowParts &w) -> QWidget * { return w.modeButton; });
        QTest::addRow("time sync button") << ControlOf([](const WindowParts &w) -> QWidget * { return w.syncButton; });
    }

    void pressButtonIsDescribed()
    {
        QFETCH(ControlOf, control);
        QWidget *button = control(m_fixture->parts());
        // Without this, an empty tooltip and an empty description would compare equal and pass.
        QVERIFY(!button->toolTip().isEmpty());
        // The tooltip is the reference, so its wording can change without touching this test, as
        // long as the description follows it.
        QCOMPARE(accessibleOf(button)->text(QAccessible::Description), button->toolTip());
    }

    void currentRowsExposeTimestampAndData()
    {
        const WindowParts &parts = m_fixture->parts();
        // The cells are read through the table interface, the way assistive technology reaches
        // them, and compared with the model below.
        QAccessibleTableInterface *table = accessibleOf(parts.currentLog)->tableInterface();
        QVERIFY(table);
        QCOMPARE(table->columnCount(), 2);
        // Just "hello": the line sent before it went to the archived page.
        QCOMPARE(table->rowCount(), 1);
        // The arrival time differs from run to run, so the expected text comes from the model. It
        // is checked for being non-empty, or two blank texts could match.
        const QString timestamp = parts.rows().data(parts.rows().index(0, 0), Qt::DisplayRole).toString();
        QVERIFY(!timestamp.isEmpty());
        QCOMPARE(cellName(table, 0, 0), timestamp);
        QCOMPARE(cellName(table, 0, 1), QStringLiteral("hello"));
        QCOMPARE(table->columnDescription(0), QStringLiteral("Timestamp"));
        QCOMPARE(table->columnDescription(1), QStringLiteral("Data"));
    }

    void archivedRowsExposeTheirCells()
    {
        // The cast gives null if the page at index 1 is of another type, and the check below then
        // ends the case.
        const auto *page = qobject_cast<ArchivedPage *>(m_fixture->parts().pages->widget(1));
        QVERIFY(page);
        QAccessibleTableInterface *table = accessibleOf(page->view())->tableInterface();
        QVERIFY(table);
        QCOMPARE(table->rowCount(), 1);
        // The archived page is compared with its own view's model, not with the rows of the
        // current log.
        const QAbstractItemModel *model = page->view()->model();
        const QString timestamp = model->data(model->index(0, 0), Qt::DisplayRole).toString();
        QVERIFY(!timestamp.isEmpty());
        QCOMPARE(cellName(table, 0, 0), timestamp);
        QCOMPARE(cellName(table, 0, 1), QStringLiteral("archived line"));
        QCOMPARE(table->columnDescription(0), QStringLiteral("Timestamp"));
        QCOMPARE(table->columnDescription(1), QStringLiteral("Data"));
    }

private:
    // Created in initTestCase and shared by the cases, so a case that changes rows, pages or the
    // page shown has to put them back.
    std::unique_ptr<WindowFixture> m_fixture;
};

// Widgets need a QApplication, which this main creates; the guiless variant would not do.
QTEST_MAIN(TestAccessibility)
#include "tst_accessibility.moc"
