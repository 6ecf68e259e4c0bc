#pragma once

#include <QString>

#include <exception>
#include <functional>

// The program's one place for showing errors: a message box captioned "Vantreel" with the
// error icon and one "OK" button. Every error a handler throws ends up here.
namespace ErrorReport {

// The text as shown: a full stop is added when the text is not empty and its last
// character sorts after "." (so "a." "a," "a " and "a\n" get none).
QString displayText(const QString &text);

// Shows the error. Tests replace the presenter to see what would be shown.
void show(const QString &text);
// The text of the exception in flight (empty for a thrown value that is not an error).
QString textOf(const std::exception_ptr &error);
void showCurrentException();

using Presenter = std::function<void(const QString &displayText)>;
// Returns the previous presenter; an empty presenter restores the message box.
Presenter setPresenter(Presenter presenter);

} // namespace ErrorReport
