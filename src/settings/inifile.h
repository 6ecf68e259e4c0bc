#pragma once

#include "settingserror.h"

#include <QString>
#include <QStringView>

#include <memory>

// A settings file in the INI format of the Windows profile functions, read and written by
// their rules, so that lines this program does not know survive every write byte for byte.
//
// Principles of operation: the file is read once, as 8-bit bytes, on the first call that needs
// it; section headers are indexed then, and the keys of a section the first time it is looked
// up, so every file costs one linear pass however hostile it is. Writes are kept in memory
// and reach the disk only through flush(), which writes a complete new file and swaps it in
// atomically. The destructor does not flush.
//
// Reading:
// - A line whose first non-blank character is "[" and which has a "]" after it opens a
//   section; the name is the text between "[" and the first "]", blanks around it ignored, and
//   anything after the "]" is ignored. A "[" without a closing "]" is an ordinary line.
// - A key line is a line inside a section with an "=": the key is the text before the first
//   "=", blanks around it ignored. Lines without "=" and lines starting with ";" are never
//   keys. Lines before the first section belong to no section and are never read or replaced.
// - Names match ASCII case-insensitively, blanks around the names passed in ignored.
// - When a section name occurs twice, only its first occurrence counts; the later ones are
//   left alone like any other foreign text. When a key occurs twice in its section, the first
//   one is read and replaced.
// - A value is the text after the first "=", spaces and tabs around it removed, then a pair of
//   matching quotes (' or ") around it removed, then cut to 2047 bytes. A present but empty
//   value is an empty text; only a missing key gives the default. NUL and other odd bytes are
//   ordinary characters.
// - Lines end at LF; a CR before the LF, or a lone CR closing the file, belongs to the line end.
// - A UTF-8 byte-order mark (EF BB BF) opening the file belongs to no line: the first line
//   starts after it, so a section header there counts.
// - Values are text in the local 8-bit encoding where their bytes are valid in it, and Latin-1
//   where they are not, so that every byte shows as a character of its own.
// - A missing, unreadable or non-regular file reads as empty: every read gives its default.
// - Lines before the first section can be neither read nor written: an empty section name
//   means a "[]" header, never them.
//
// Writing:
// - An existing key's first line is rewritten as "key=value" with the key spelled as in the
//   file (blanks around it dropped); only the value is the one passed. A write that gives a key
//   the text its line's value already reads as (blanks and quotes removed, before the cut)
//   leaves that line as it is, so a value read and written back keeps its bytes (unless the
//   cut shortened it).
// - A missing key goes right after the last non-blank line of its section (before the blank
//   lines that end it); a missing section goes at the end of the file, "[Section]" and then
//   its keys, with no blank line before it.
// - Every line written ends in CR LF; a file that does not end in a line end gets CR LF before
//   anything is added after its last line (a lone CR there gets its LF). All other bytes, line
//   ends and a byte-order mark included, stay as they were.
// - Names and written values are converted with the local 8-bit encoding.
// - A symlink stays and its target is replaced; the new file keeps the owner, group and mode
//   of the old one as far as the system allows.
//
// Failures: reading never fails. writeString() throws SettingsError for a name or value that
// the format cannot hold (a line break anywhere, an empty key, a key holding "=" or starting
// with ";" or "[", a section name holding "]"), since writing it would damage the file; the
// key's line and every other write stay as they were. A value with a CR that the key's line
// already reads as (a CR inside a line is part of it) is no such value: it leaves the line as
// it is, like any value written back unchanged.
// flush() throws SettingsError, leaving the file as it was, when the path is a folder or
// anything else but a regular file (a pipe, a device), when the file is read-only (no owner write bit: checked by hand,
// since a rename in a writable folder would replace it anyway), when the file exists but could not be read (replacing
// it would lose its content), or when the new file cannot be written and committed.
class IniFile
{
public:
    explicit IniFile(QString path);
    IniFile(IniFile && /*unused*/) noexcept;
    IniFile &operator=(IniFile && /*unused*/) noexcept;
    ~IniFile();

    QString path() const { return m_path; }

    QString readString(QStringView section, QStringView key, const QString &def) const;
    qint32 readInteger(QStringView section, QStringView key, qint32 def) const;

    void writeString(QStringView section, QStringView key, const QString &value);
    void writeInteger(QStringView section, QStringView key, qint32 value);

    // Writes the pending changes, if any, to the disk. Throws SettingsError on failure.
    void flush();

private:
    struct Content;

    Content &content() const;

    QString m_path;
    mutable std::unique_ptr<Content> m_content; // created on first use
};
