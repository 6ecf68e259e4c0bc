#pragma once

#include "settings.h"

#include <QTest>

Q_DECLARE_METATYPE(Settings)

// How QCOMPARE shows a Settings value that differs (a long host name is cut).
inline char *toString(const Settings &s)
{
    using namespace Qt::StringLiterals;
    return QTest::toString(
        u"comport=%1 baudrate=%2 protocol=%3 fg=%4 bg=%5 left=%6 top=%7 width=%8 height=%9 ntp=\"%10\" ms=%11"_s
            .arg(s.comport)
            .arg(s.baudrate)
            .arg(s.protocol)
            .arg(s.fgColor)
            .arg(s.bgColor)
            .arg(s.left)
            .arg(s.top)
            .arg(s.width)
            .arg(s.height)
            .arg(s.ntpServer.left(40))
            .arg(s.milliseconds ? QString::number(int(*s.milliseconds)) : u"unset"_s));
}
