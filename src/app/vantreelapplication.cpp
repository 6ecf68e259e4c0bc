#include "vantreelapplication.h"

#include "errorreport.h"

VantreelApplication::VantreelApplication(int &argc, char **argv)
    : QApplication(argc, argv)
{
    setApplicationName(QStringLiteral("Vantreel"));
    setApplicationDisplayName(QStringLiteral("Vantreel"));
}

bool VantreelApplication::notify(QObject *receiver, QEvent *event)
{
    try {
        return QApplication::notify(receiver, event);
    } catch (...) {
        ErrorReport::showCurrentException();
    }
    return false;
}
