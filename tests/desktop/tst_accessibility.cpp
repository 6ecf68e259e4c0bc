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

using ControlOf = std::function<QWidget *(Form1 &)>;

QAccessibleInterface *accessibleOf(QObject *object)
{
    return QAccessible::queryAccessibleInterface(object);
}

QString nameOf(QObject *object)
{
    QAccessibleInterface *interface = accessibleOf(object);
    return interface ? interface->text(QAccessible::Name).trimmed() : QString();
}

// Every visible node below `node` whose name is empty, as a path of class names and roles.
void collectUnnamed(QAccessibleInterface *node, const QString &path, QStringList &unnamed)
{
    for (int i = 0; i < node->childCount(); ++i) {
        QAccessibleInterface *child = node->child(i);
        if (!child || child->state().invisible)
            continue;
        const char *className = child->object() ? child->object()->metaObject()->className() : "item";
        const QString childPath = QStringLiteral("%1/%2(role 0x%3)")
                                      .arg(path, QString::fromLatin1(className))
                                      .arg(int(child->role()), 0, 16);
        // A tab widget's page stack is its own plumbing, a frame around the page shown.
        if (child->role() != QAccessible::LayeredPane && child->text(QAccessible::Name).trimmed().isEmpty())
            unnamed.append(childPath);
        collectUnnamed(child, childPath, unnamed);
    }
}

QString cellName(QAccessibleTableInterface *table, int row, int column)
{
    QAccessibleInterface *cell = table->cellAt(row, column);
    return cell ? cell->text(QAccessible::Name) : QStringLiteral("<no cell>");
}

} // namespace

Q_DECLARE_METATYPE(ControlOf)

class TestAccessibility : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // One window for all cases: started on a pseudo-terminal, one log archived to a page
    // and one row in the current log.
    void initTestCase()
    {
        m_fixture = std::make_unique<WindowFixture>();
        Form1 &window = m_fixture->start();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        QVERIFY(m_fixture->pty.write("archived line\n"));
        QVERIFY(m_fixture->waitForRows(1));
        window.NewPage->trigger();
        QCOMPARE(window.PageControl->count(), 2);
        QVERIFY(m_fixture->pty.write("hello\n"));
        QVERIFY(m_fixture->waitForRows(1));
        QVERIFY2(m_fixture->errors.isEmpty(), qPrintable(m_fixture->errors.join(u'\n')));
    }

    void cleanupTestCase() { m_fixture.reset(); }

    void controlHasName_data()
    {
        QTest::addColumn<ControlOf>("control");
        QTest::addRow("Form1") << ControlOf([](Form1 &w) -> QWidget * { return &w; });
        QTest::addRow("Panel1") << ControlOf([](Form1 &w) { return w.Panel1; });
        QTest::addRow("ButtonComport") << ControlOf([](Form1 &w) -> QWidget * { return w.ButtonComport; });
        QTest::addRow("ButtonBaudrate") << ControlOf([](Form1 &w) -> QWidget * { return w.ButtonBaudrate; });
        QTest::addRow("ButtonProtocol") << ControlOf([](Form1 &w) -> QWidget * { return w.ButtonProtocol; });
        QTest::addRow("ButtonFont") << ControlOf([](Form1 &w) -> QWidget * { return w.ButtonFont; });
        QTest::addRow("ButtonFGColor") << ControlOf([](Form1 &w) -> QWidget * { return w.ButtonFGColor; });
        QTest::addRow("ButtonBGColor") << ControlOf([](Form1 &w) -> QWidget * { return w.ButtonBGColor; });
        QTest::addRow("ButtonClearClose") << ControlOf([](Form1 &w) -> QWidget * { return w.ButtonClearClose; });
        QTest::addRow("ButtonExport") << ControlOf([](Form1 &w) -> QWidget * { return w.ButtonExport; });
        QTest::addRow("ButtonSync") << ControlOf([](Form1 &w) -> QWidget * { return w.ButtonSync; });
        QTest::addRow("PageControl") << ControlOf([](Form1 &w) -> QWidget * { return w.PageControl; });
        QTest::addRow("TabSheetStartup") << ControlOf([](Form1 &w) { return w.TabSheetStartup; });
        QTest::addRow("ListView") << ControlOf([](Form1 &w) -> QWidget * { return w.ListView; });
        QTest::addRow("archived page") << ControlOf([](Form1 &w) { return w.PageControl->widget(1); });
    }

    void controlHasName()
    {
        QFETCH(ControlOf, control);
        QWidget *widget = control(m_fixture->window());
        QVERIFY(widget);
        QVERIFY2(!nameOf(widget).isEmpty(), widget->metaObject()->className());
    }

    // Catches what the table above does not list: tabs, headers, controls added later.
    // Each page is walked while it is shown; hidden pages are not reachable.
    void nothingReachableIsUnnamed()
    {
        Form1 &window = m_fixture->window();
        QStringList unnamed;
        for (int page = 0; page < window.PageControl->count(); ++page) {
            window.PageControl->setCurrentIndex(page);
            collectUnnamed(accessibleOf(&window), QStringLiteral("Form1"), unnamed);
        }
        window.PageControl->setCurrentIndex(0);
        unnamed.removeDuplicates();
        QVERIFY2(unnamed.isEmpty(), qPrintable(unnamed.join(u'\n')));
    }

    // These act on a press and open a menu or change the server: nothing in the caption says so.
    void pressButtonIsDescribed_data()
    {
        QTest::addColumn<ControlOf>("control");
        QTest::addRow("ButtonComport") << ControlOf([](Form1 &w) -> QWidget * { return w.ButtonComport; });
        QTest::addRow("ButtonBaudrate") << ControlOf([](Form1 &w) -> QWidget * { return w.ButtonBaudrate; });
        QTest::addRow("ButtonProtocol") << ControlOf([](Form1 &w) -> QWidget * { return w.ButtonProtocol; });
        QTest::addRow("ButtonSync") << ControlOf([](Form1 &w) -> QWidget * { return w.ButtonSync; });
    }

    void pressButtonIsDescribed()
    {
        QFETCH(ControlOf, control);
        QWidget *button = control(m_fixture->window());
        QVERIFY(!button->toolTip().isEmpty());
        QCOMPARE(accessibleOf(button)->text(QAccessible::Description), button->toolTip());
    }

    void currentRowsExposeTimestampAndData()
    {
        Form1 &window = m_fixture->window();
        QAccessibleTableInterface *table = accessibleOf(window.ListView)->tableInterface();
        QVERIFY(table);
        QCOMPARE(table->columnCount(), 2);
        QCOMPARE(table->rowCount(), 1);
        const QString timestamp = window.rows().data(window.rows().index(0, 0), Qt::DisplayRole).toString();
        QVERIFY(!timestamp.isEmpty());
        QCOMPARE(cellName(table, 0, 0), timestamp);
        QCOMPARE(cellName(table, 0, 1), QStringLiteral("hello"));
        QCOMPARE(table->columnDescription(0), QStringLiteral("Timestamp"));
        QCOMPARE(table->columnDescription(1), QStringLiteral("Data"));
    }

    void archivedRowsExposeTheirLine()
    {
        const auto *page = qobject_cast<ArchivedPage *>(m_fixture->window().PageControl->widget(1));
        QVERIFY(page);
        QAccessibleTableInterface *table = accessibleOf(page->textControl())->tableInterface();
        QVERIFY(table);
        QCOMPARE(table->rowCount(), 1);
        const QAbstractItemModel *model = page->textControl()->model();
        const QString shown = model->data(model->index(0, 0), Qt::DisplayRole).toString();
        QVERIFY2(shown.endsWith(QStringLiteral("archived line")), qPrintable(shown));
        QCOMPARE(cellName(table, 0, 0), shown);
    }

private:
    std::unique_ptr<WindowFixture> m_fixture;
};

QTEST_MAIN(TestAccessibility)
#include "tst_accessibility.moc"
