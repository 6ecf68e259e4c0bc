#include "settings.h"

#include "fixedtexts.h"
#include "inifile.h"

#include <QDir>

using namespace FixedText::Settings;

QString settingsFilePath()
{
    return QDir::current().absoluteFilePath(fileName.toString());
}

void readSettings(const IniFile &file, Settings &inOut)
{
    inOut.comport = static_cast<quint16>(file.readInteger(serialSection, comportKey, inOut.comport));
    inOut.baudrate = file.readInteger(serialSection, baudrateKey, inOut.baudrate);
    inOut.protocol = file.readInteger(serialSection, protocolKey, inOut.protocol);
    inOut.fgColor = file.readInteger(displaySection, fgColorKey, inOut.fgColor);
    inOut.bgColor = file.readInteger(displaySection, bgColorKey, inOut.bgColor);
    inOut.left = file.readInteger(displaySection, leftKey, inOut.left);
    inOut.top = file.readInteger(displaySection, topKey, inOut.top);
    inOut.width = file.readInteger(displaySection, widthKey, inOut.width);
    inOut.height = file.readInteger(displaySection, heightKey, inOut.height);
    if (!file.readString(displaySection, millisecondsKey, QString()).isNull())
        inOut.milliseconds = file.readInteger(displaySection, millisecondsKey, 0) == 1;
    inOut.ntpServer = file.readString(internetSection, ntpServerKey, inOut.ntpServer);
    const QString device = file.readString(serialSection, deviceKey, QString());
    if (!device.isNull())
        inOut.device = device;
    if (!file.readString(serialSection, reconnectKey, QString()).isNull())
        inOut.reconnect = file.readInteger(serialSection, reconnectKey, 1) != 0;
}

void writeSettings(IniFile &file, const Settings &settings)
{
    file.writeInteger(serialSection, comportKey, settings.comport);
    file.writeInteger(serialSection, baudrateKey, settings.baudrate);
    file.writeInteger(serialSection, protocolKey, settings.protocol);
    file.writeInteger(displaySection, fgColorKey, settings.fgColor);
    file.writeInteger(displaySection, bgColorKey, settings.bgColor);
    file.writeInteger(displaySection, leftKey, settings.left);
    file.writeInteger(displaySection, topKey, settings.top);
    file.writeInteger(displaySection, widthKey, settings.width);
    file.writeInteger(displaySection, heightKey, settings.height);
    if (settings.milliseconds)
        file.writeInteger(displaySection, millisecondsKey, *settings.milliseconds ? 1 : 0);
    file.writeString(internetSection, ntpServerKey, settings.ntpServer);
    if (settings.device)
        file.writeString(serialSection, deviceKey, *settings.device);
    if (settings.reconnect)
        file.writeInteger(serialSection, reconnectKey, *settings.reconnect ? 1 : 0);
}
