/*
 * Turns a row's stored bytes into the text a cell shows, with colour runs for text rows.
 * StoredBytes pairs each byte with a flag telling whether it is shown as hex, and render() walks
 * both in step. Binary rows take a separate path that ignores colours and UTF-8. For text rows, a
 * StyledWriter carries the current style from one escape sequence to the next and collects text
 * and runs until take() moves them out.
 */
#include "shownbytes.h"

#include "utf8sequence.h"

namespace {

constexpr char HexDigits[] = "0123456789ABCDEF";
constexpr quint8 Escape = 0x1B;
constexpr quint8 Del = 0x7F;

bool isPrintable(quint8 b)
{
    // Stops at 0x7E, so DEL becomes '.' in the ASCII column although a text row can show it as
    // itself.
    return b >= 0x20 && b <= 0x7E;
}

void appendHex(QString &text, quint8 b)
{
    const char hex[] = { '[', HexDigits[b >> 4], HexDigits[b & 0x0F], ']' };
    text.append(QLatin1StringView(hex, 4));
}

// Appends to the shown text, noting the style of what was appended.
class StyledWriter
{
public:
    void append(const QString &piece)
    {
        appendWith([&] { m_shown.text.append(piece); });
    }
    void appendChar(char c)
    {
        appendWith([&] { m_shown.text.append(QLatin1Char(c)); });
    }
    void appendHexByte(quint8 b)
    {
        appendWith([&] { appendHex(m_shown.text, b); });
    }
    TextStyle &style() { return m_style; }
    ShownText take() { return std::move(m_shown); }

private:
    template <typename F> void appendWith(F &&write)
    {
        const qsizetype start = m_shown.text.size();
        write();
        // Text in the default style gets no run, so a row without colours ends with an empty run
        // list.
        if (m_style.isDefault())
            return;
        const qsizetype length = m_shown.text.size() - start;
        if (!m_shown.runs.isEmpty()) {
            StyledRun &last = m_shown.runs.last();
            // Extends the last run only if it touches the new text: a run at 0 of length 3 plus
            // one character at 3 becomes length 4. Unstyled text in between forces a new run.
            if (last.style == m_style && last.start + last.length == start) {
                last.length += length;
                return;
            }
        }
        m_shown.runs.append({ start, length, m_style });
    }

    ShownText m_shown;
    TextStyle m_style;
};

ShownText renderBinary(const StoredBytes &stored, const DataOptions &options)
{
    ShownText shown;
    // Four characters per "[XX]", plus one per byte for the ASCII column.
    shown.text.reserve(stored.bytes.size() * (options.hexWithAscii ? 5 : 4) + ShownBytes::AsciiGap.size());
    // A row switched to Text mid-way keeps its Text bytes as they were shown.
    for (qsizetype i = 0; i < stored.bytes.size(); ++i) {
        if (stored.asHex[i])
            appendHex(shown.text, quint8(stored.bytes[i]));
        else
            shown.text.append(QLatin1Char(stored.bytes[i]));
    }
    if (options.hexWithAscii && !stored.bytes.isEmpty())
        shown.text.append(ShownBytes::AsciiGap).append(ShownBytes::asciiOf(stored.bytes));
    return shown;
}

} // namespace

StoredBytes StoredBytes::textRow(QByteArrayView bytes)
{
    StoredBytes stored { bytes.toByteArray(), QByteArray(bytes.size(), 0), false };
    // The subtraction wraps in eight bits, so one comparison covers both ends: 0x1F gives 0xFF and
    // 0x80 gives 0x60, both hex, while 0x7F gives 0x5F and stays literal.
    for (qsizetype i = 0; i < bytes.size(); ++i)
        stored.asHex[i] = char(quint8(bytes[i] - 0x20) >= 0x60);
    return stored;
}

StoredBytes StoredBytes::binaryRow(QByteArrayView bytes)
{
    return { bytes.toByteArray(), QByteArray(bytes.size(), 1), true };
}

namespace ShownBytes {

QString asciiOf(QByteArrayView bytes)
{
    QString text(bytes.size(), Qt::Uninitialized);
    for (qsizetype i = 0; i < bytes.size(); ++i)
        text[i] = QLatin1Char(isPrintable(quint8(bytes[i])) ? bytes[i] : '.');
    return text;
}

ShownText render(const StoredBytes &stored, const DataOptions &options)
{
    if (stored.binary)
        return renderBinary(stored, options);
    const QByteArray &bytes = stored.bytes;
    StyledWriter out;
    for (qsizetype i = 0; i < bytes.size(); ++i) {
        const auto b = quint8(bytes[i]);
        if (!stored.asHex[i]) {
            if (b == Del && options.visibleDel)
                out.appendHexByte(b);
            else
                out.appendChar(char(b));
            continue;
        }
        if (b == Escape && options.ansiColours) {
            const AnsiSequence::Parsed sequence = AnsiSequence::parse(bytes, i);
            // With length 0 the ESC falls through and is shown as "[1B]".
            if (sequence.length > 0) {
                // Other sequences are dropped from the text without changing the style.
                if (sequence.final == 'm')
                    AnsiSequence::applySgr(out.style(), sequence.parameters);
                // One less than the length, because the loop's ++i adds the last step.
                i += sequence.length - 1;
                continue;
            }
        }
        if (options.utf8) {
            if (const qsizetype length = Utf8Sequence::validLength(bytes, i); length > 0) {
                out.append(QString::fromUtf8(bytes.sliced(i, length)));
                i += length - 1;
                continue;
            }
        }
        out.appendHexByte(b);
    }
    return out.take();
}

} // namespace ShownBytes
