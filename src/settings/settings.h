#pragma once

#include "fixedtexts.h"

#include <QString>
#include <QStringList>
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
    // A device path opened instead of the port number's device when not empty. Unset unless
    // the file has the key or the user chose a device: only then is it written.
    std::optional<QString> device;
    // The last few network ports the user chose, newest first, separated by blanks. Written
    // only once a network port was chosen.
    std::optional<QString> networkPorts;
    // Timestamps with milliseconds. Unset (off) unless the file has the key or the user chose:
    // only then is it written, so files of earlier versions gain nothing.
    std::optional<bool> milliseconds;
    // The display options of [Display], each unset (off, date and time) unless the file has the
    // key or the user chose: only then is it written. TimeFormat is 0..3 (see TimeFormat), any
    // other number reads as 0; a switch is on for 1 only.
    std::optional<qint32> timeFormat;
    std::optional<bool> hexAscii;
    std::optional<bool> utf8;
    std::optional<bool> ansiColours;
    std::optional<bool> visibleDel;
    // The line keys of [Serial]. Each is unset unless the file has it or the user changed it:
    // only a set key is written, so files of earlier versions gain nothing. A bad value reads
    // as the default; texts are spelt as in FixedText::Settings, whatever the file's case.
    struct LineKeys
    {
        std::optional<qint32> dataBits; // 5 to 8, default 8
        std::optional<QString> parity; // default None
        std::optional<QString> stopBits; // default 1
        std::optional<QString> flowControl; // default None
        std::optional<bool> dtr; // 1 raised at opening (the default), 0 lowered
        std::optional<bool> rts;
        friend bool operator==(const LineKeys &, const LineKeys &) = default;
    };
    LineKeys line;
    // The file every row is appended to; empty is off. Unset unless the file has the key or the
    // user chose: only then is it written, so files of earlier versions gain nothing.
    std::optional<QString> logFile;
    // A lost device is waited for and re-opened; off (0) only when the file says so. Unset (on)
    // unless the file has the key: only then is it written.
    std::optional<bool> reconnect;

    friend bool operator==(const Settings &, const Settings &) = default;
};

// The settings file's name, resolved against the current working directory: call it once at
// start-up and keep the result, so that reading and writing use the same file.
QString settingsFilePath();

// Reads the keys in their fixed order, each with the current value in inOut as its default,
// then the optional keys the file has. The port number is the low 16 bits of the integer read;
// Milliseconds is on for 1 only. Never fails.
void readSettings(const IniFile &file, Settings &inOut);

// Whose window bounds a save writes: the window's at close; while the program runs, none, so
// that the file's Left, Top, Width and Height lines (or their absence) stay as they are.
enum class SavedBounds { Window, File };

// Writes the keys in the same order; the caller flushes the file. The ten keys of the first
// versions are always written as held (the four bounds only with SavedBounds::Window). An
// optional key is written only when set and when its line does not already read as the value
// held, so a line the user left alone keeps its bytes (an odd spelling or a bad value included).
// A value the file cannot hold (a line break) leaves its key's line as it was while every other
// key is written: returns one message for each.
QStringList writeSettings(IniFile &file, const Settings &settings, SavedBounds bounds = SavedBounds::Window);
