#pragma once

class QWidget;

// Window managers cut a title that is wider than its dialog ("Oth…"): a dialog made only as
// wide as its few controls loses its name.
namespace DialogTitle {

// The width a title bar needs for `window`'s title whole: the title in the bar's (bold) font
// and room for the bar's buttons.
int wholeTitleWidth(const QWidget &window);

// Makes `window` at least that wide.
void keepWhole(QWidget &window);

} // namespace DialogTitle
