#include "settings.h"

#include "fixedtexts.h"
#include "inifile.h"
#include "settingserror.h"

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

// TimeFormat's values are 0..3; settings stand below capture, so the count is repeated here.
constexpr qint32 TimeFormatValues = 4;

// A [Display] switch: on for 1 only.
void readSwitch(const IniFile &file, QStringView key, std::optional<bool> &out)
{
    if (hasKey(file, displaySection, key))
        out = file.readInteger(displaySection, key, 0) == 1;
}

QString valueText(const QString &text)
{
    return text;
}

QString valueText(qint32 number)
{
    return QString::number(number);
}

QString valueText(bool on)
{
    return QString::number(on ? 1 : 0);
}

// Writes key after key: a value the file cannot hold is noted, and the next key written all the same.
class KeyWriter
{
public:
    explicit KeyWriter(IniFile &file)
        : m_file(file)
    { }

    template <typename Value> void write(QStringView section, QStringView key, const Value &value)
    {
        try {
            m_file.writeString(section, key, valueText(value));
        } catch (const SettingsError &error) {
            m_refused.append(error.message());
        }
    }

    // Set only when the file has the key or the user chose: then written, unless the line
    // already means the same.
    template <typename Value>
    void writeChanged(
        QStringView section, QStringView key, const std::optional<Value> &value, const std::optional<Value> &inFile)
    {
        if (value && value != inFile)
            write(section, key, *value);
    }

    QStringList refused() const { return m_refused; }

private:
    IniFile &m_file;
    QStringList m_refused;
};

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
    readSwitch(file, millisecondsKey, inOut.milliseconds);
    if (hasKey(file, displaySection, timeFormatKey)) {
        const qint32 format = file.readInteger(displaySection, timeFormatKey, 0);
        inOut.timeFormat = format >= 0 && format < TimeFormatValues ? format : 0;
    }
    readSwitch(file, hexAsciiKey, inOut.hexAscii);
    readSwitch(file, utf8Key, inOut.utf8);
    readSwitch(file, ansiColoursKey, inOut.ansiColours);
    readSwitch(file, visibleDelKey, inOut.visibleDel);
    inOut.ntpServer = file.readString(internetSection, ntpServerKey, inOut.ntpServer);
    readOptionalText(file, serialSection, deviceKey, inOut.device);
    readOptionalText(file, serialSection, networkPortsKey, inOut.networkPorts);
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

QStringList writeSettings(IniFile &file, const Settings &settings, SavedBounds bounds)
{
    // What the lines mean before anything is written: an optional key only changes its line
    // when the value held is another.
    Settings inFile;
    readSettings(file, inFile);
    KeyWriter writer(file);
    writer.write(serialSection, comportKey, qint32(settings.comport));
    writer.write(serialSection, baudrateKey, settings.baudrate);
    writer.write(serialSection, protocolKey, settings.protocol);
    writer.write(displaySection, fgColorKey, settings.fgColor);
    writer.write(displaySection, bgColorKey, settings.bgColor);
    if (bounds == SavedBounds::Window) {
        writer.write(displaySection, leftKey, settings.left);
        writer.write(displaySection, topKey, settings.top);
        writer.write(displaySection, widthKey, settings.width);
        writer.write(displaySection, heightKey, settings.height);
    }
    writer.writeChanged(displaySection, millisecondsKey, settings.milliseconds, inFile.milliseconds);
    writer.writeChanged(displaySection, timeFormatKey, settings.timeFormat, inFile.timeFormat);
    writer.writeChanged(displaySection, hexAsciiKey, settings.hexAscii, inFile.hexAscii);
    writer.writeChanged(displaySection, utf8Key, settings.utf8, inFile.utf8);
    writer.writeChanged(displaySection, ansiColoursKey, settings.ansiColours, inFile.ansiColours);
    writer.writeChanged(displaySection, visibleDelKey, settings.visibleDel, inFile.visibleDel);
    writer.write(internetSection, ntpServerKey, settings.ntpServer);
    writer.writeChanged(serialSection, deviceKey, settings.device, inFile.device);
    writer.writeChanged(serialSection, networkPortsKey, settings.networkPorts, inFile.networkPorts);
    const Settings::LineKeys &line = settings.line;
    writer.writeChanged(serialSection, dataBitsKey, line.dataBits, inFile.line.dataBits);
    writer.writeChanged(serialSection, parityKey, line.parity, inFile.line.parity);
    writer.writeChanged(serialSection, stopBitsKey, line.stopBits, inFile.line.stopBits);
    writer.writeChanged(serialSection, flowControlKey, line.flowControl, inFile.line.flowControl);
    writer.writeChanged(serialSection, dtrKey, line.dtr, inFile.line.dtr);
    writer.writeChanged(serialSection, rtsKey, line.rts, inFile.line.rts);
    writer.writeChanged(logSection, logFileKey, settings.logFile, inFile.logFile);
    writer.writeChanged(serialSection, reconnectKey, settings.reconnect, inFile.reconnect);
    return writer.refused();
}
