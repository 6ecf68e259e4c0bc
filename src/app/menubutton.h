#pragma once

#include <QKeyCombination>
#include <QString>

#include <functional>

class QMenu;
class QPoint;
class QWidget;

// A button that opens a menu: by a press of any mouse button where it was pressed, or by a
// window-wide key below it.
namespace MenuButton {

// A tooltip that names its key: "Baud rate: press to choose another (Alt+B)".
QString withShortcut(const QString &text, QKeyCombination keys);

// Opens the menu at `pos` on the button.
void popUp(QMenu &menu, const QWidget &button, const QPoint &pos);

// `keys` anywhere in the button's window open the menu as a press does (through `choose`),
// below the button, with the checked entry (else the first) active. Window-wide keys instead
// of mnemonics: the captions stay as they are, and Space or Enter on a focused button still
// does nothing.
void bindKey(QKeyCombination keys, QWidget &button, QMenu &menu, const std::function<void(const QPoint &)> &choose);

} // namespace MenuButton
