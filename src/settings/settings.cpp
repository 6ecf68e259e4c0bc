#include "settings.h"

#include "fixedtexts.h"
#include "inifile.h"

#include <QDir>

#include <algorithm>
#include <iterator>
#include <utility>

using namespace FixedText::Settings;

namespace {

bool hasKey(const IniFile &file, QStringView section, QStringView key)
{
    return !file.readString(section, key, QString()).isNull();
}

// Keys the program writes back only when the file had them: unset when it does not.
void readOptionalText(const IniFile &file, QStringView section, QStringView key, std::optional<QString> &out)
{
    if (QString text = file.readString(section, key, QString()); !text.isNull())
        out = std::move(text);
}

// The spelling of `values` that the file's text matches without regard to case; the first
// one (the default) when none does. Left alone when the file lacks the key.
template <std::size_t N>
void readChoice(const IniFile &file, QStringView key, const QStringView (&values)[N], std::optional<QString> &out)
{
    const QString text = file.readString(serialSection, key, QString());
    if (text.isNull())
        return;
    const auto *found = std::find_if(std::begin(values), std::end(values),
        [&text](QStringView value) { return value.compare(text, Qt::CaseInsensitive) == 0; });
    out = (found == std::end(values) ? values[0] : *found).toString();
}

// 0 lowers the line; anything else reads as the default, raised.
void readLevel(const IniFile &file, QStringView key, std::optional<bool> &out)
{
    if (hasKey(file, serialSection, key))
        out = file.readInteger(serialSection, key, 1) != 0;
}

} // namespace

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
    if (hasKey(file, displaySection, millisecondsKey))
        inOut.milliseconds = file.readInteger(displaySection, millisecondsKey, 0) == 1;
    inOut.ntpServer = file.readString(internetSection, ntpServerKey, inOut.ntpServer);
    readOptionalText(file, serialSection, deviceKey, inOut.device);
    Settings::LineKeys &line = inOut.line;
    if (hasKey(file, serialSection, dataBitsKey)) {
        const qint32 bits = file.readInteger(serialSection, dataBitsKey, 8);
        line.dataBits = bits >= 5 && bits <= 8 ? bits : 8;
    }
    readChoice(file, parityKey, parityValues, line.parity);
    readChoice(file, stopBitsKey, stopBitsValues, line.stopBits);
    readChoice(file, flowControlKey, flowControlValues, line.flowControl);
    readLevel(file, dtrKey, line.dtr);
    readLevel(file, rtsKey, line.rts);
    readOptionalText(file, logSection, logFileKey, inOut.logFile);
    // Like a line level: only 0 turns it off.
    readLevel(file, reconnectKey, inOut.reconnect);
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
    const Settings::LineKeys &line = settings.line;
    if (line.dataBits)
        file.writeInteger(serialSection, dataBitsKey, *line.dataBits);
    if (line.parity)
        file.writeString(serialSection, parityKey, *line.parity);
    if (line.stopBits)
        file.writeString(serialSection, stopBitsKey, *line.stopBits);
    if (line.flowControl)
        file.writeString(serialSection, flowControlKey, *line.flowControl);
    if (line.dtr)
        file.writeInteger(serialSection, dtrKey, *line.dtr ? 1 : 0);
    if (line.rts)
        file.writeInteger(serialSection, rtsKey, *line.rts ? 1 : 0);
    if (settings.logFile)
        file.writeString(logSection, logFileKey, *settings.logFile);
    if (settings.reconnect)
        file.writeInteger(serialSection, reconnectKey, *settings.reconnect ? 1 : 0);
}
