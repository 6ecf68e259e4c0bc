#include "settings.h"

#include "inifile.h"

#include <QDir>

namespace {

constexpr QStringView serial = u"Serial";
constexpr QStringView display = u"Display";
constexpr QStringView internet = u"Internet";

} // namespace

QString settingsFilePath()
{
    return QDir::current().absoluteFilePath(QStringLiteral("Vantreel.ini"));
}

void readSettings(const IniFile &file, Settings &inOut)
{
    inOut.comport = static_cast<quint16>(file.readInteger(serial, u"Comport", inOut.comport));
    inOut.baudrate = file.readInteger(serial, u"Baudrate", inOut.baudrate);
    inOut.protocol = file.readInteger(serial, u"Protocol", inOut.protocol);
    inOut.fgColor = file.readInteger(display, u"FgColor", inOut.fgColor);
    inOut.bgColor = file.readInteger(display, u"BgColor", inOut.bgColor);
    inOut.left = file.readInteger(display, u"Left", inOut.left);
    inOut.top = file.readInteger(display, u"Top", inOut.top);
    inOut.width = file.readInteger(display, u"Width", inOut.width);
    inOut.height = file.readInteger(display, u"Height", inOut.height);
    inOut.ntpServer = file.readString(internet, u"NTP Server", inOut.ntpServer);
}

void writeSettings(IniFile &file, const Settings &settings)
{
    file.writeInteger(serial, u"Comport", settings.comport);
    file.writeInteger(serial, u"Baudrate", settings.baudrate);
    file.writeInteger(serial, u"Protocol", settings.protocol);
    file.writeInteger(display, u"FgColor", settings.fgColor);
    file.writeInteger(display, u"BgColor", settings.bgColor);
    file.writeInteger(display, u"Left", settings.left);
    file.writeInteger(display, u"Top", settings.top);
    file.writeInteger(display, u"Width", settings.width);
    file.writeInteger(display, u"Height", settings.height);
    file.writeString(internet, u"NTP Server", settings.ntpServer);
}
