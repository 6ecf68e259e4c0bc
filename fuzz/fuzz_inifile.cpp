// Fuzz target: the settings file's reader and writer on arbitrary file contents.
//
// Input: the first line (up to the first LF) is "section|key|value"; the rest is the file.
// An empty section or key part takes the name of the file's first section header or of the
// first key line after it, so writes land on lines that exist as often as on new ones.
//
// Per input: the file is written to a folder in memory (/dev/shm where there is one); an
// IniFile reads the section and key (as text and as integer) and the ten settings, writes the
// value to the key and flushes. Invariants:
// - no crash, no undefined behaviour (ASan, UBSan); flush on a plain writable file succeeds;
// - readInteger gives what an independent integer reader makes of the value readString gives;
// - a rejected write (SettingsError) is one the format cannot hold (a line break, an empty
//   key, "=" in the key, a key starting with ";" or "[", "]" in the section name) and leaves
//   the file untouched (a value with a line break that the key's line already reads as may
//   be taken, changing nothing); an accepted one reads back, both before the flush and
//   through a fresh IniFile on the flushed file, as the value rule makes of it (blanks and one
//   pair of quotes around it removed, cut to 2047 bytes, read as UTF-8 where valid and as
//   Latin-1 where not), unless the key's line was left as it was (then it reads as before);
// - every line of the original file stays byte for byte and in order, except the replaced
//   key line, which keeps the file's spelling of the key; the only other change is the new
//   "key=value" CR LF line (after a "[section]" CR LF header at the end for a new section),
//   and a line end completing a last line that had none, when something is added after it;
//   a byte-order mark opening the file stays in front of everything;
// - then the ten settings are written at once, as at close (values taken from the input):
//   they read back exactly through a fresh IniFile, and the file before and after differ
//   only by key lines of theirs (in any spelling) replaced or added, their section headers
//   added and the completion of a last line (a longest common subsequence of lines shows it).
#include "inifile.h"
#include "iniinteger.h"
#include "settings.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QUtf8StringView>

#include <algorithm>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <vector>

namespace {

void check(bool condition, const char *what)
{
    if (!condition) {
        std::fprintf(stderr, "invariant broken: %s\n", what);
        std::abort();
    }
}

bool isBlank(char c)
{
    return c == ' ' || c == '\t';
}

QByteArray trimmedBlanks(QByteArray text)
{
    qsizetype begin = 0;
    qsizetype end = text.size();
    while (begin < end && isBlank(text[begin]))
        ++begin;
    while (end > begin && isBlank(text[end - 1]))
        --end;
    return text.mid(begin, end - begin);
}

QByteArray valueRule(const QByteArray &raw)
{
    QByteArray value = trimmedBlanks(raw);
    if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') && value.back() == value.front())
        value = value.mid(1, value.size() - 2);
    return value.left(2047);
}

const QByteArray byteOrderMark = "\xEF\xBB\xBF";

// 8-bit text as the settings file reads it (the local encoding being UTF-8 here): UTF-8
// where the bytes are valid in it, a byte-order mark included, else Latin-1.
QString textOf(const QByteArray &bytes)
{
    if (!QUtf8StringView(bytes).isValidUtf8())
        return QString::fromLatin1(bytes);
    if (bytes.startsWith(byteOrderMark))
        return QChar(0xFEFF) + QString::fromUtf8(bytes.mid(byteOrderMark.size()));
    return QString::fromUtf8(bytes);
}

bool sameName(const QByteArray &a, const QByteArray &b)
{
    return a.size() == b.size() && a.toLower() == b.toLower(); // ASCII only, as the reader's rule
}

// The integer rules, written independently of parseIniInteger.
std::optional<qint32> referenceInteger(QByteArray text)
{
    qsizetype i = 0;
    while (i < text.size() && isBlank(text[i]))
        ++i;
    text = text.mid(i);
    const auto hexValue = [](char c) {
        const char lower = char(c | 0x20);
        if (c >= '0' && c <= '9')
            return c - '0';
        return lower >= 'a' && lower <= 'f' ? lower - 'a' + 10 : -1;
    };
    QByteArray hex;
    if (text.startsWith('$'))
        hex = text.mid(1);
    else if (text.startsWith("0x") || text.startsWith("0X"))
        hex = text.mid(2);
    else {
        bool negative = false;
        if (!text.isEmpty() && (text[0] == '-' || text[0] == '+')) {
            negative = text[0] == '-';
            text = text.mid(1);
        }
        if (text.isEmpty())
            return std::nullopt;
        __int128 value = 0;
        for (const char c : text) {
            if (c < '0' || c > '9')
                return std::nullopt;
            if (value < (__int128(1) << 40))
                value = value * 10 + (c - '0');
        }
        if (negative)
            value = -value;
        if (value < INT32_MIN || value > INT32_MAX)
            return std::nullopt;
        return qint32(value);
    }
    if (hex.isEmpty() || hex.size() > 8)
        return std::nullopt;
    quint32 value = 0;
    for (const char c : hex) {
        if (hexValue(c) < 0)
            return std::nullopt;
        value = value * 16 + quint32(hexValue(c));
    }
    return qint32(value);
}

// Lines split after each LF; the last piece may lack one. A byte-order mark opening the file
// is a piece of its own: it belongs to no line.
std::vector<QByteArray> linesOf(const QByteArray &data)
{
    std::vector<QByteArray> lines;
    qsizetype pos = 0;
    if (data.startsWith(byteOrderMark)) {
        lines.push_back(byteOrderMark);
        pos = byteOrderMark.size();
    }
    while (pos < data.size()) {
        const qsizetype lf = data.indexOf('\n', pos);
        const qsizetype next = lf < 0 ? data.size() : lf + 1;
        lines.push_back(data.mid(pos, next - pos));
        pos = next;
    }
    return lines;
}

// The first "[name]" header's name and the first key after it; a rough scan, only to aim
// the fuzzer's writes at names the file has.
void firstNames(const QByteArray &file, QByteArray &section, QByteArray &key)
{
    bool inSection = false;
    for (const QByteArray &line : linesOf(file)) {
        const QByteArray text = trimmedBlanks(line.endsWith('\n') ? line.chopped(1) : line);
        if (!inSection) {
            if (text.startsWith('[') && text.indexOf(']') > 0) {
                if (section.isNull())
                    section = text.mid(1, text.indexOf(']') - 1);
                inSection = true;
            }
        } else if (key.isNull() && text.indexOf('=') > 0 && !text.startsWith(';') && !text.startsWith('[')) {
            key = text.left(text.indexOf('='));
            return;
        }
    }
}

QByteArray readAll(const QString &path)
{
    QFile file(path);
    check(file.open(QIODevice::ReadOnly), "the flushed file can be read");
    return file.readAll();
}

const QString &workFolder()
{
    static QTemporaryDir dir(QDir(QStringLiteral("/dev/shm")).exists()
            ? QStringLiteral("/dev/shm/fuzz_inifile-XXXXXX")
            : QDir::tempPath() + QStringLiteral("/fuzz_inifile-XXXXXX"));
    static const QString path = dir.path();
    return path;
}

void checkLinesKept(const QByteArray &before, const QByteArray &after, const QByteArray &sectionLine,
    const QByteArray &keyLine, bool keyExisted)
{
    const std::vector<QByteArray> old = linesOf(before);
    const std::vector<QByteArray> now = linesOf(after);
    size_t prefix = 0;
    while (prefix < old.size() && prefix < now.size() && old[prefix] == now[prefix])
        ++prefix;
    size_t suffix = 0;
    while (suffix < old.size() - prefix && suffix < now.size() - prefix
        && old[old.size() - 1 - suffix] == now[now.size() - 1 - suffix])
        ++suffix;
    const std::vector<QByteArray> removed(old.begin() + qsizetype(prefix), old.end() - qsizetype(suffix));
    std::vector<QByteArray> added(now.begin() + qsizetype(prefix), now.end() - qsizetype(suffix));

    if (keyExisted) {
        // The key's line rewritten in place, the key spelled as before (unchanged when it
        // already read that way).
        const auto isKeyLine = [&keyLine](const QByteArray &line) {
            const qsizetype equals = keyLine.indexOf('=');
            return line.size() == keyLine.size() && sameName(line.left(equals), keyLine.left(equals))
                && line.mid(equals) == keyLine.mid(equals);
        };
        check((removed.empty() && added.empty()) || (removed.size() == 1 && added.size() == 1 && isKeyLine(added[0])),
            "only the replaced key line changes");
        return;
    }
    // Something added after the last line: that line gets its line end first.
    if (removed.size() == 1 && !removed[0].endsWith('\n') && suffix == 0 && !added.empty()) {
        const QByteArray completed = removed[0] + (removed[0].endsWith('\r') ? "\n" : "\r\n");
        check(added.front() == completed, "a last line without line end is completed, not changed");
        added.erase(added.begin());
    } else {
        check(removed.empty(), "no line of the file is lost when a key is added");
    }
    const bool newKey = added == std::vector { keyLine };
    const bool newSection = added == std::vector { sectionLine, keyLine } && suffix == 0;
    check(newKey || newSection, "the only lines added are the key line, after its header for a new section");
}

// The lines of before that are not in after, and those of after that are not in before, by a
// longest common subsequence.
void lineDifference(const std::vector<QByteArray> &before, const std::vector<QByteArray> &after,
    std::vector<QByteArray> &removed, std::vector<QByteArray> &added)
{
    const size_t n = before.size();
    const size_t m = after.size();
    std::vector<std::vector<int>> common(n + 1, std::vector<int>(m + 1, 0));
    for (size_t i = n; i-- > 0;)
        for (size_t j = m; j-- > 0;)
            common[i][j]
                = before[i] == after[j] ? common[i + 1][j + 1] + 1 : std::max(common[i + 1][j], common[i][j + 1]);
    size_t i = 0;
    size_t j = 0;
    while (i < n || j < m) {
        if (i < n && j < m && before[i] == after[j]) {
            ++i;
            ++j;
        } else if (j == m || (i < n && common[i + 1][j] >= common[i][j + 1])) {
            removed.push_back(before[i++]);
        } else {
            added.push_back(after[j++]);
        }
    }
}

// Writes the ten settings at once, as shut-down does, and checks what changed.
void checkAllSettings(const QString &path, const QByteArray &input)
{
    const QByteArray before = readAll(path);
    const std::vector<QByteArray> oldLines = linesOf(before);
    if (oldLines.size() > 400)
        return; // the quadratic comparison would only slow the fuzzer down
    Settings settings;
    const auto bytesAt = [&input](qsizetype at) {
        quint32 value = 0;
        for (qsizetype i = 0; i < 4; ++i)
            value = (value << 8) | (input.isEmpty() ? 0 : quint8(input.at((at + i) % input.size())));
        return qint32(value);
    };
    settings.comport = quint16(bytesAt(0));
    settings.baudrate = bytesAt(1);
    settings.protocol = bytesAt(2);
    settings.fgColor = bytesAt(3);
    settings.width = bytesAt(4);
    const QByteArray server = input.right(16);
    if (valueRule(server) == server && !server.contains('\n') && !server.contains('\r')
        && QString::fromLocal8Bit(server).toLocal8Bit() == server)
        settings.ntpServer = QString::fromLocal8Bit(server);

    IniFile file(path);
    writeSettings(file, settings);
    try {
        file.flush();
    } catch (const SettingsError &error) {
        std::fprintf(stderr, "flush failed: %s\n", error.what());
        check(false, "flush of a plain writable file succeeds");
    }
    Settings read;
    read.comport = 0; // every value differs from the default somewhere: no default may hide a loss
    read.baudrate = ~settings.baudrate;
    read.protocol = ~settings.protocol;
    read.fgColor = ~settings.fgColor;
    read.bgColor = ~settings.bgColor;
    read.left = ~settings.left;
    read.top = ~settings.top;
    read.width = ~settings.width;
    read.height = ~settings.height;
    read.ntpServer = QStringLiteral("\n");
    if (settings.comport == 0)
        read.comport = 1;
    readSettings(IniFile(path), read);
    check(read == settings, "the ten settings read back");

    std::vector<QByteArray> removed, added;
    lineDifference(oldLines, linesOf(readAll(path)), removed, added);
    static const char *const names[] = { "Comport=", "Baudrate=", "Protocol=", "FgColor=", "BgColor=", "Left=", "Top=",
        "Width=", "Height=", "NTP Server=" };
    static const char *const headers[] = { "[Serial]\r\n", "[Display]\r\n", "[Internet]\r\n" };
    check(removed.size() <= 11, "at most the ten key lines and the last line change");
    for (const QByteArray &line : removed) {
        const bool wasLast = !line.endsWith('\n') && before.endsWith(line);
        check(wasLast || line.contains('='), "only key lines are replaced");
    }
    const QByteArray lastLine = oldLines.empty() ? QByteArray() : oldLines.back();
    const QByteArray completedLast = lastLine + (lastLine.endsWith('\r') ? "\n" : "\r\n");
    for (const QByteArray &line : added) {
        const auto isKeyOf = [&line](const char *name) {
            const QByteArray prefix(name);
            return sameName(line.left(prefix.size()), prefix);
        };
        const bool known = (line.endsWith("\r\n") && std::any_of(std::begin(names), std::end(names), isKeyOf))
            || std::any_of(std::begin(headers), std::end(headers), [&](const char *h) { return line == h; })
            || (!lastLine.endsWith('\n') && line == completedLast);
        check(known, "only the settings' own lines are added");
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray input(reinterpret_cast<const char *>(data), qsizetype(size));
    const qsizetype lf = input.indexOf('\n');
    const QByteArray control = lf < 0 ? input : input.left(lf);
    const QByteArray original = lf < 0 ? QByteArray() : input.mid(lf + 1);
    const QList<QByteArray> parts = control.split('|');
    QByteArray sectionBytes = parts.value(0);
    QByteArray keyBytes = parts.value(1);
    const QByteArray valueBytes = parts.value(2);
    QByteArray fileSection, fileKey;
    firstNames(original, fileSection, fileKey);
    if (sectionBytes.isEmpty())
        sectionBytes = fileSection;
    if (keyBytes.isEmpty())
        keyBytes = fileKey;
    const QString section = QString::fromLocal8Bit(sectionBytes);
    const QString key = QString::fromLocal8Bit(keyBytes);
    const QString value = QString::fromLocal8Bit(valueBytes);

    const QString path = workFolder() + QStringLiteral("/Vantreel.ini");
    {
        QFile file(path);
        check(file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(original) == original.size(),
            "the input file can be written");
    }

    IniFile ini(path);
    const QString sentinel = QStringLiteral("\n"); // no value can hold a line break
    const QString before = ini.readString(section, key, sentinel);
    const bool keyExisted = before != sentinel;
    const qint32 integer = ini.readInteger(section, key, 12345);
    const std::optional<qint32> expectedInteger = keyExisted ? referenceInteger(before.toLocal8Bit()) : std::nullopt;
    check(integer == expectedInteger.value_or(12345), "readInteger follows the integer rules");
    Settings settings;
    readSettings(ini, settings);

    // The names and value as IniFile stores them: 8-bit, names trimmed.
    const QByteArray storedSection = trimmedBlanks(section.toLocal8Bit());
    const QByteArray storedKey = trimmedBlanks(key.toLocal8Bit());
    const QByteArray storedValue = value.toLocal8Bit();
    const auto hasBreak = [](const QByteArray &t) { return t.contains('\n') || t.contains('\r'); };
    const bool storable = !hasBreak(storedSection) && !storedSection.contains(']') && !storedKey.isEmpty()
        && !hasBreak(storedKey) && !storedKey.contains('=') && !storedKey.startsWith(';') && !storedKey.startsWith('[')
        && !hasBreak(storedValue);
    try {
        ini.writeString(section, key, value);
        // A line break is taken only as the value the key's line already reads as: no change.
        check(storable || (keyExisted && value == before), "a value the format cannot hold is refused");
    } catch (const SettingsError &) {
        check(!storable, "a value the format can hold is taken");
        check(ini.readString(section, key, sentinel) == before, "a refused write changes nothing");
        return 0;
    }
    const QString pending = ini.readString(section, key, sentinel);

    try {
        ini.flush();
    } catch (const SettingsError &error) {
        std::fprintf(stderr, "flush failed: %s\n", error.what());
        check(false, "flush of a plain writable file succeeds");
    }
    const QByteArray after = readAll(path);
    // A file that came out as it was (the key already had that value) reads as before.
    const QString expected = keyExisted && after == original ? before : textOf(valueRule(storedValue));
    check(pending == expected, "a written value reads back before the flush");
    check(IniFile(path).readString(section, key, sentinel) == expected, "a written value reads back from the file");
    check(ini.readString(section, key, sentinel) == expected, "a written value reads back after the flush");
    checkLinesKept(original, after, '[' + storedSection + "]\r\n", storedKey + '=' + storedValue + "\r\n", keyExisted);
    checkAllSettings(path, input);
    return 0;
}
