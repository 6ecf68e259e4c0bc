/*
 * Mouse and key share one path: the caller's `choose` prepares and opens the menu, and the key
 * handler then only picks the active entry.
 */
#include "menubutton.h"

#include <QAction>
#include <QKeySequence>
#include <QMenu>
#include <QShortcut>
#include <QWidget>

#include <algorithm>

namespace MenuButton {

QString withShortcut(const QString &text, QKeyCombination keys)
{
    return QStringLiteral("%1 (%2)").arg(text, QKeySequence(keys).toString(QKeySequence::NativeText));
}

void popUp(QMenu &menu, const QWidget &button, const QPoint &pos)
{
    menu.popup(button.mapToGlobal(pos));
}

void bindKey(QKeyCombination keys, QWidget &button, QMenu &menu, const std::function<void(const QPoint &)> &choose)
{
    auto *shortcut = new QShortcut(QKeySequence(keys), button.window());
    // The button is the connection's context, so the handler goes with it; the menu is held by
    // reference and must live as long.
    QObject::connect(shortcut, &QShortcut::activated, &button, [&button, &menu, choose] {
        choose(QPoint(0, button.height()));
        // Read after `choose`, which may remake or re-check the entries.
        const QList<QAction *> entries = menu.actions();
        const auto checked
            = std::find_if(entries.cbegin(), entries.cend(), [](const QAction *entry) { return entry->isChecked(); });
        if (checked != entries.cend())
            menu.setActiveAction(*checked);
        else if (!entries.isEmpty())
            menu.setActiveAction(entries.constFirst());
    });
}

} // namespace MenuButton
