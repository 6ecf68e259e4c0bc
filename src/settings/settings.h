#pragma once

#include "fixedtexts.h"

#include <QString>
#include <QtGlobal>

#include <optional>

class IniFile;

// The values kept in the settings file from one run to the next, with the window layout's
// values as defaults. Colours are TColor numbers: 0..0xFFFFFF is 0x00BBGGRR, a value with the
// high bit set is a system colour (0x80000008, window text, reads as -2147483640 here).
struct Settings
{
    // The defaults, also where the window starts before the file is read.
    static constexpr qint32 DefaultTextColor = -2147483640; // 0x80000008: the system colour for window text
    static constexpr qint32 DefaultBackgroundColor = 15335165; // 0xE9FEFD, a pale cream
    static constexpr qint32 DefaultLeft = 191;
    static constexpr qint32 DefaultTop = 107;
    static constexpr qint32 DefaultWidth = 867;
    static constexpr qint32 DefaultHeight = 638;

    quint16 comport = 1;
    qint32 baudrate = 9600;
    qint32 protocol = 1; // capture mode, kept whatever its value
    qint32 fgColor = DefaultTextColor;
    qint32 bgColor = DefaultBackgroundColor;
    qint32 left = DefaultLeft;
    qint32 top = DefaultTop;
    qint32 width = DefaultWidth;
    qint32 height = DefaultHeight;
    QString ntpServer = FixedText::Settings::defaultNtpServer.toString();
    // The file every row is appended to; empty is off. Unset unless the file has the key or the
    // user chose: only then is it written, so files of earlier versions gain nothing.
    std::optional<QString> logFile;

    friend bool operator==(const Settings &, const Settings &) = default;
};

// The settings file's name, resolved against the current working directory: call it once at
// start-up and keep the result, so that reading and writing use the same file.
QString settingsFilePath();

// Reads the ten keys in their fixed order, each with the current value in inOut as its default.
// The port number is the low 16 bits of the integer read. Log/File is read last, set only
// when the file has it. Never fails.
void readSettings(const IniFile &file, Settings &inOut);

// Writes the ten keys in the same order, then Log/File when set; the caller flushes the file.
void writeSettings(IniFile &file, const Settings &settings);
