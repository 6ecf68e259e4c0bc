/*
 * Passes error text through displayText() to the presenter, or to a modal message box while none
 * is set; exceptions join that path once textOf() has extracted their message.
 */
#include "errorreport.h"

#include "fixedtexts.h"

#include <QApplication>
#include <QMessageBox>

#include <utility>

namespace ErrorReport {
namespace {

    Presenter &presenter()
    {
        static Presenter current;
        return current;
    }

    void showMessageBox(const QString &text)
    {
        QMessageBox box(QMessageBox::Critical, FixedText::Window::title.toString(), text, QMessageBox::Ok,
            QApplication::activeWindow());
        box.exec();
    }

} // namespace

QString displayText(const QString &text)
{
    // Empty text returns first, as back() needs at least one character.
    if (text.isEmpty() || text.back() <= QLatin1Char('.'))
        return text;
    return text + QLatin1Char('.');
}

void show(const QString &text)
{
    const QString shown = displayText(text);
    if (presenter())
        presenter()(shown);
    else
        showMessageBox(shown);
}

QString textOf(const std::exception_ptr &error)
{
    try {
        // Requires a non-null pointer, so showCurrentException() must be called from inside a
        // catch handler.
        std::rethrow_exception(error);
    } catch (const std::exception &e) {
        return QString::fromUtf8(e.what());
    } catch (...) {
        return {};
    }
}

void showCurrentException()
{
    show(textOf(std::current_exception()));
}

Presenter setPresenter(Presenter next)
{
    return std::exchange(presenter(), std::move(next));
}

} // namespace ErrorReport
