#include "inifile.h"

#include "filereplacement.h"
#include "fixedtexts.h"
#include "iniinteger.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QIODevice>
#include <QStringDecoder>

#include <algorithm>
#include <cstring>
#include <map>
#include <optional>
#include <vector>

using namespace Qt::StringLiterals;

namespace {

constexpr qsizetype maxValueLength = 2047;
constexpr char lineEnd[] = "\r\n";
// Other tools start the file with a UTF-8 byte-order mark; it belongs to no line.
constexpr QByteArrayView byteOrderMark = "\xEF\xBB\xBF";

bool isBlank(char c)
{
    return c == ' ' || c == '\t';
}

QByteArrayView trimmed(QByteArrayView text)
{
    while (!text.isEmpty() && isBlank(text.front()))
        text = text.sliced(1);
    while (!text.isEmpty() && isBlank(text.back()))
        text.chop(1);
    return text;
}

// One line of the file: its text is [begin, end), its line end [end, next).
struct Line
{
    qsizetype begin = 0;
    qsizetype end = 0;
    qsizetype next = 0;
};

// Splits data into lines from pos; returns false at the end.
bool nextLine(QByteArrayView data, qsizetype pos, Line &line)
{
    if (pos >= data.size())
        return false;
    line.begin = pos;
    const void *lf = std::memchr(data.data() + pos, '\n', size_t(data.size() - pos));
    if (lf) {
        line.end = static_cast<const char *>(lf) - data.data();
        line.next = line.end + 1;
    } else {
        line.end = data.size();
        line.next = data.size();
    }
    if (line.end > line.begin && data[line.end - 1] == '\r')
        --line.end;
    return true;
}

// The value rule before the cut: blanks around it removed, then one pair of matching quotes.
QByteArrayView unquoted(QByteArrayView raw)
{
    QByteArrayView value = trimmed(raw);
    if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') && value.back() == value.front())
        value = value.sliced(1, value.size() - 2);
    return value;
}

QByteArray valueOf(QByteArrayView raw)
{
    const QByteArrayView value = unquoted(raw);
    return value.first(std::min(value.size(), maxValueLength)).toByteArray();
}

// Bytes that are no text in the local encoding are read as Latin-1, which every byte is, so
// that they show as characters instead of all turning into one replacement character.
QString textOf(QByteArrayView value)
{
    QStringDecoder decoder(
        QStringDecoder::System, QStringDecoder::Flag::Stateless | QStringDecoder::Flag::ConvertInitialBom);
    QString text = decoder(value);
    if (decoder.hasError())
        text = QString::fromLatin1(value);
    if (text.isNull())
        text = QString(u""_s); // present but empty is no default
    return text;
}

QByteArray nameOf(QStringView name)
{
    return trimmed(name.toLocal8Bit()).toByteArray();
}

bool sameName(QByteArrayView a, QByteArrayView b)
{
    const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; };
    return a.size() == b.size()
        && std::equal(a.begin(), a.end(), b.begin(), [&](char x, char y) { return lower(x) == lower(y); });
}

bool hasLineBreak(QByteArrayView text)
{
    return text.contains('\n') || text.contains('\r');
}

// Why the settings file was not written, in the words of its error message.
QString reasonOf(const ReplaceError &error)
{
    switch (error.failure) {
    case ReplaceFailure::Folder:
        return FixedText::Settings::isFolder.toString();
    case ReplaceFailure::NotRegularFile:
        return FixedText::Settings::notRegularFile.toString();
    case ReplaceFailure::ReadOnly:
        return FixedText::Settings::readOnly.toString();
    case ReplaceFailure::Create:
    case ReplaceFailure::Write:
    case ReplaceFailure::Commit:
        break;
    }
    return error.reason;
}

} // namespace

struct IniFile::Content
{
    // A write waiting for flush(): the key as passed and the value as it will be written.
    struct Entry
    {
        QByteArray key;
        QByteArray value;
    };

    // A key line in the file, its name at [nameBegin, nameBegin + nameSize) of the data.
    struct KeyLine
    {
        Line line;
        qsizetype nameBegin = 0;
        qsizetype nameSize = 0;
    };

    struct Section
    {
        QByteArray name; // as first written; used for sections not yet in the file
        bool inFile = false;
        qsizetype bodyBegin = 0; // the lines after the header, up to the next header
        qsizetype bodyEnd = 0;
        Line lastFilled; // the last non-blank line, the header if none
        bool keysIndexed = false;
        // In file order; searched by a linear pass, which for the handful of keys we ask for
        // costs far less than hashing every key of a hostile section.
        std::vector<KeyLine> keys;
        std::map<qsizetype, Entry> replaced; // start of a key line -> its new text
        std::vector<Entry> added; // keys new to the section, in order of writing
    };

    QByteArray data;
    qsizetype start = 0; // where the first line begins: after a byte-order mark
    bool unreadable = false;
    bool dirty = false;
    std::vector<Section> sections;
    QHash<QByteArray, qsizetype> sectionIndex; // lower-case name -> first section of that name

    void parse();
    void indexKeys(Section &section) const;
    Section *find(const QByteArray &lowerName);
    const KeyLine *findKey(const Section &section, QByteArrayView key) const;
    QByteArrayView keyText(const KeyLine &keyLine) const;
    std::optional<QByteArray> value(const QByteArray &section, const QByteArray &key);
    bool lineReadsAs(const QByteArray &section, const QByteArray &key, const QString &text);
    void write(const QByteArray &section, const QByteArray &key, const QByteArray &value, const QString &text);
    QByteArray render() const;
};

void IniFile::Content::parse()
{
    sections.clear();
    sectionIndex.clear();
    Section *current = nullptr;
    start = data.startsWith(byteOrderMark) ? byteOrderMark.size() : 0;
    Line line;
    for (qsizetype pos = start; nextLine(data, pos, line); pos = line.next) {
        const QByteArrayView text = QByteArrayView(data).sliced(line.begin, line.end - line.begin);
        qsizetype first = 0;
        while (first < text.size() && isBlank(text[first]))
            ++first;
        if (first == text.size())
            continue; // blank lines never count as the end of a section's content
        if (text[first] == '[') {
            const void *close = std::memchr(text.data() + first + 1, ']', size_t(text.size() - first - 1));
            if (close) {
                if (current)
                    current->bodyEnd = line.begin;
                const auto closeAt = static_cast<const char *>(close) - text.data();
                const QByteArray name = trimmed(text.sliced(first + 1, closeAt - first - 1)).toByteArray().toLower();
                current = nullptr;
                if (!sectionIndex.contains(name)) {
                    sectionIndex.insert(name, qsizetype(sections.size()));
                    Section &section = sections.emplace_back();
                    section.inFile = true;
                    section.bodyBegin = line.next;
                    section.lastFilled = line;
                    current = &section;
                }
                continue;
            }
        }
        if (current)
            current->lastFilled = line;
    }
    if (current)
        current->bodyEnd = data.size();
}

void IniFile::Content::indexKeys(Section &section) const
{
    if (section.keysIndexed || !section.inFile)
        return;
    section.keysIndexed = true;
    const QByteArrayView body = QByteArrayView(data).first(section.bodyEnd);
    Line line;
    for (qsizetype pos = section.bodyBegin; nextLine(body, pos, line); pos = line.next) {
        const QByteArrayView text = trimmed(body.sliced(line.begin, line.end - line.begin));
        if (text.isEmpty() || text.front() == ';')
            continue;
        const void *equals = std::memchr(text.data(), '=', size_t(text.size()));
        if (!equals)
            continue;
        const QByteArrayView name = trimmed(text.first(static_cast<const char *>(equals) - text.data()));
        section.keys.push_back({ line, name.data() - data.constData(), name.size() });
    }
}

const IniFile::Content::KeyLine *IniFile::Content::findKey(const Section &section, QByteArrayView key) const
{
    for (const KeyLine &keyLine : section.keys) {
        if (keyLine.nameSize == key.size()
            && sameName(QByteArrayView(data).sliced(keyLine.nameBegin, keyLine.nameSize), key))
            return &keyLine;
    }
    return nullptr;
}

// The key's line after its "=", as it is in the file.
QByteArrayView IniFile::Content::keyText(const KeyLine &keyLine) const
{
    const QByteArrayView text = QByteArrayView(data).sliced(keyLine.line.begin, keyLine.line.end - keyLine.line.begin);
    return text.sliced(text.indexOf('=') + 1);
}

IniFile::Content::Section *IniFile::Content::find(const QByteArray &lowerName)
{
    const auto it = sectionIndex.constFind(lowerName);
    if (it == sectionIndex.cend())
        return nullptr;
    Section &section = sections[size_t(*it)];
    indexKeys(section);
    return &section;
}

std::optional<QByteArray> IniFile::Content::value(const QByteArray &sectionName, const QByteArray &key)
{
    const Section *section = find(sectionName.toLower());
    if (!section)
        return std::nullopt;
    // A written value reads back as the file would give it after a flush.
    if (const KeyLine *keyLine = findKey(*section, key)) {
        if (const auto it = section->replaced.find(keyLine->line.begin); it != section->replaced.end())
            return valueOf(it->second.value);
        return valueOf(keyText(*keyLine));
    }
    for (const Entry &entry : section->added) {
        if (sameName(entry.key, key))
            return valueOf(entry.value);
    }
    return std::nullopt;
}

// Whether the key's line in the file gives this text (blanks and quotes removed, before the cut).
bool IniFile::Content::lineReadsAs(const QByteArray &sectionName, const QByteArray &key, const QString &text)
{
    const Section *section = find(sectionName.toLower());
    const KeyLine *keyLine = section ? findKey(*section, key) : nullptr;
    return keyLine && textOf(unquoted(keyText(*keyLine))) == text;
}

void IniFile::Content::write(
    const QByteArray &sectionName, const QByteArray &key, const QByteArray &value, const QString &text)
{
    const QByteArray lowerSection = sectionName.toLower();
    Section *section = find(lowerSection);
    if (!section) {
        sectionIndex.insert(lowerSection, qsizetype(sections.size()));
        section = &sections.emplace_back();
        section->name = sectionName;
    }
    dirty = true;
    if (const KeyLine *keyLine = findKey(*section, key)) {
        // The value it already has leaves the line as it is: bytes that are no text in the
        // local encoding would not survive being written back from their text.
        if (textOf(unquoted(keyText(*keyLine))) == text)
            section->replaced.erase(keyLine->line.begin);
        else
            section->replaced.insert_or_assign(keyLine->line.begin, Entry { key, value });
        return;
    }
    for (Entry &entry : section->added) {
        if (sameName(entry.key, key)) {
            entry = Entry { key, value };
            return;
        }
    }
    section->added.push_back(Entry { key, value });
}

QByteArray IniFile::Content::render() const
{
    struct Edit
    {
        qsizetype begin = 0;
        qsizetype end = 0;
        QByteArray text;
        bool newLines = false; // lines added after the one before: that one needs a line end
    };
    std::vector<Edit> edits;
    const auto keyLines = [](const std::vector<Entry> &entries) {
        QByteArray text;
        for (const Entry &entry : entries)
            text += entry.key + '=' + entry.value + lineEnd;
        return text;
    };
    for (const Section &section : sections) {
        if (section.inFile) {
            for (const KeyLine &keyLine : section.keys) {
                if (section.replaced.empty())
                    break;
                if (const auto it = section.replaced.find(keyLine.line.begin); it != section.replaced.end()) {
                    // The key keeps the file's spelling; only its value changes.
                    const QByteArrayView name = QByteArrayView(data).sliced(keyLine.nameBegin, keyLine.nameSize);
                    edits.push_back({ keyLine.line.begin, keyLine.line.next,
                        name.toByteArray() + '=' + it->second.value + lineEnd });
                }
            }
            if (!section.added.empty()) {
                const qsizetype at = section.lastFilled.next;
                edits.push_back({ at, at, keyLines(section.added), true });
            }
        } else if (!section.added.empty()) {
            edits.push_back(
                { data.size(), data.size(), '[' + section.name + ']' + lineEnd + keyLines(section.added), true });
        }
    }
    // Sections new to the file keep their order of writing after everything else at the end.
    std::stable_sort(edits.begin(), edits.end(), [](const Edit &a, const Edit &b) { return a.begin < b.begin; });

    QByteArray out;
    qsizetype total = data.size();
    for (const Edit &edit : edits)
        total += edit.text.size() + 2;
    out.reserve(total);
    qsizetype pos = 0;
    for (const Edit &edit : edits) {
        out.append(QByteArrayView(data).sliced(pos, edit.begin - pos));
        // Only the file's last line can lack a line end; a lone CR there is half of one.
        if (edit.newLines && out.endsWith('\r'))
            out.append('\n');
        else if (edit.newLines && out.size() > start && !out.endsWith('\n'))
            out.append(lineEnd);
        out.append(edit.text);
        pos = edit.end;
    }
    out.append(QByteArrayView(data).sliced(pos));
    return out;
}

IniFile::IniFile(QString path)
    : m_path(std::move(path))
{ }

IniFile::IniFile(IniFile &&) noexcept = default;
IniFile &IniFile::operator=(IniFile &&) noexcept = default;
IniFile::~IniFile() = default;

IniFile::Content &IniFile::content() const
{
    if (m_content)
        return *m_content;
    m_content = std::make_unique<Content>();
    const QFileInfo info(m_path);
    if (info.exists()) {
        QFile file(m_path);
        if (info.isFile() && file.open(QIODevice::ReadOnly))
            m_content->data = file.readAll();
        // A file we could not take in whole must not be replaced by what little we know of it.
        m_content->unreadable = !info.isFile() || !file.isOpen() || file.error() != QFileDevice::NoError;
        if (m_content->unreadable)
            m_content->data.clear();
    }
    m_content->parse();
    return *m_content;
}

QString IniFile::readString(QStringView section, QStringView key, const QString &def) const
{
    const std::optional<QByteArray> value = content().value(nameOf(section), nameOf(key));
    return value ? textOf(*value) : def;
}

qint32 IniFile::readInteger(QStringView section, QStringView key, qint32 def) const
{
    const std::optional<QByteArray> value = content().value(nameOf(section), nameOf(key));
    if (!value)
        return def;
    return parseIniInteger(*value).value_or(def);
}

void IniFile::writeString(QStringView section, QStringView key, const QString &value)
{
    const QByteArray sectionName = nameOf(section);
    const QByteArray keyName = nameOf(key);
    const QByteArray bytes = value.toLocal8Bit();
    const bool badName = hasLineBreak(sectionName) || sectionName.contains(']') || keyName.isEmpty()
        || hasLineBreak(keyName) || keyName.contains('=') || keyName.startsWith(';') || keyName.startsWith('[');
    // A CR that ends no line reads as part of the value: written back unchanged, it is no write at all.
    if (badName || (hasLineBreak(bytes) && !content().lineReadsAs(sectionName, keyName, value))) {
        throw SettingsError(FixedText::Settings::cannotStore.toString().arg(
            section.toString(), key.toString(), QDir::toNativeSeparators(m_path)));
    }
    content().write(sectionName, keyName, bytes, value);
}

void IniFile::writeInteger(QStringView section, QStringView key, qint32 value)
{
    writeString(section, key, QString::number(value));
}

void IniFile::flush()
{
    Content &state = content();
    if (!state.dirty)
        return;
    const QString shown = QDir::toNativeSeparators(QFileInfo(m_path).absoluteFilePath());
    const auto fail = [&shown](const QString &reason) {
        throw SettingsError(FixedText::Settings::cannotWrite.toString().arg(shown, reason));
    };
    if (const auto refusal = replaceRefusal(m_path))
        fail(reasonOf(*refusal));
    if (state.unreadable)
        fail(FixedText::Settings::unreadable.toString());

    const QByteArray bytes = state.render();
    if (const auto error
        = replaceFile(m_path, [&bytes](QIODevice &device) { return device.write(bytes) == bytes.size(); }))
        fail(reasonOf(*error));

    state.data = bytes;
    state.dirty = false;
    state.parse();
}
