/*
 * Names the application from one fixed text and keeps the event loop running when a handler
 * throws.
 */
#include "vantreelapplication.h"

#include "fixedtexts.h"

#include "errorreport.h"

VantreelApplication::VantreelApplication(int &argc, char **argv)
    : QApplication(argc, argv)
{
    setApplicationName(FixedText::Window::title.toString());
    setApplicationDisplayName(FixedText::Window::title.toString());
}

bool VantreelApplication::notify(QObject *receiver, QEvent *event)
{
    try {
        return QApplication::notify(receiver, event);
    } catch (...) {
        ErrorReport::showCurrentException();
    }
    // An event whose handler threw is reported to Qt as not handled.
    return false;
}
