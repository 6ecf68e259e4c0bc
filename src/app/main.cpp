/*
 * Starts the program: it sets the icon and desktop name, shows the main window and runs the event
 * loop. The application object is made outside the try block, so it still exists when an escaped
 * exception is shown, and it outlives the window.
 */
#include "errorreport.h"
#include "mainwindow.h"
#include "vantreelapplication.h"

#include <QIcon>

#include <memory>

namespace {

QIcon programIcon()
{
    QIcon icon;
    for (const int size : { 16, 22, 24, 32, 48, 64, 128, 256 })
        icon.addFile(QStringLiteral(":/icons/vantreel-%1.png").arg(size), QSize(size, size));
    return icon;
}

} // namespace

int main(int argc, char *argv[])
{
    VantreelApplication app(argc, argv);
    try {
        // The icon and the menu entry's name tie the window to the installed vantreel.desktop.
        QApplication::setWindowIcon(programIcon());
        QGuiApplication::setDesktopFileName(QStringLiteral("vantreel"));
        const auto window = std::make_unique<MainWindow>();
        window->show();
        VantreelApplication::exec();
    } catch (...) {
        ErrorReport::showCurrentException();
    }
    return 0;
}
