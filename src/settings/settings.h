#pragma once

#include "fixedtexts.h"

#include <QString>
#include <QtGlobal>

class IniFile;

// The ten values kept in the settings file from one run to the next, with the window layout's
// values as defaults. Colours are TColor numbers: 0..0xFFFFFF is 0x00BBGGRR, a value with the
// high bit set is a system colour (0x80000008, window text, reads as -2147483640 here).
struct Settings
{
    quint16 comport = 1;
    qint32 baudrate = 9600;
    qint32 protocol = 1; // capture mode, kept whatever its value
    qint32 fgColor = -2147483640; // 0x80000008: the system colour for window text
    qint32 bgColor = 15335165; // 0xE9FEFD, a pale cream
    qint32 left = 191;
    qint32 top = 107;
    qint32 width = 867;
    qint32 height = 638;
    QString ntpServer = FixedText::Settings::defaultNtpServer.toString();

    friend bool operator==(const Settings &, const Settings &) = default;
};

// The settings file's name, resolved against the current working directory: call it once at
// start-up and keep the result, so that reading and writing use the same file.
QString settingsFilePath();

// Reads the ten keys in their fixed order, each with the current value in inOut as its default.
// The port number is the low 16 bits of the integer read. Never fails.
void readSettings(const IniFile &file, Settings &inOut);

// Writes the ten keys in the same order; the caller flushes the file.
void writeSettings(IniFile &file, const Settings &settings);
