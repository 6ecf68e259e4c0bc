/*
 * Checks how stored bytes turn into shown text and colour runs under the display options. A table
 * row gives raw bytes, which become StoredBytes through textRow or binaryRow; ShownBytes::render
 * then makes the text and its runs, which are compared with the expected values. The UTF-8
 * validator is also tested on its own, at the edges of the valid byte ranges. Bytes that no option
 * takes up keep their plain form, a character or a bracketed hex code.
 */
#include "ansisequence.h"
#include "shownbytes.h"
#include "utf8sequence.h"

#include <QTest>

using namespace Qt::StringLiterals;

Q_DECLARE_METATYPE(DataOptions)

namespace {

DataOptions options(bool hexWithAscii, bool utf8, bool ansiColours, bool visibleDel)
{
    return { hexWithAscii, utf8, ansiColours, visibleDel };
}

const DataOptions Plain = options(false, false, false, false);
const DataOptions Ascii = options(true, false, false, false);
const DataOptions Utf8 = options(false, true, false, false);
const DataOptions Ansi = options(false, false, true, false);
const DataOptions Del = options(false, false, false, true);
const DataOptions All = options(true, true, true, true);

} // namespace

class TestShownBytes : public QObject
{
    Q_OBJECT

private slots:
    void shownText_data();
    void shownText();
    void utf8Length_data();
    void utf8Length();
    void colourRuns_data();
    void colourRuns();
    void storedBytesNeverChange();
};

void TestShownBytes::shownText_data()
{
    QTest::addColumn<bool>("binary");
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<DataOptions>("options");
    QTest::addColumn<QString>("shown");

    QTest::newRow("plain text row") << false << "a\x01\xC3\xA9\x7F"_ba << Plain << u"a[01][C3][A9]\x7F"_s;
    QTest::newRow("plain binary row") << true << "Hi\x00"_ba << Plain << u"[48][69][00]"_s;
    // Six codes, two spaces, then one character per byte: 0x20 to 0x7E show as themselves, while
    // 00 and 7F become dots.
    QTest::newRow("binary with ASCII") << true << "Hi\x00\x7F~ "_ba << Ascii << u"[48][69][00][7F][7E][20]  Hi..~ "_s;
    QTest::newRow("binary high bytes as dots") << true << "\x80\xFF"_ba << Ascii << u"[80][FF]  .."_s;
    QTest::newRow("empty binary row: no gap") << true << QByteArray() << Ascii << QString();
    QTest::newRow("ASCII leaves a text row alone") << false << "ab\x01"_ba << Ascii << u"ab[01]"_s;
    QTest::newRow("text options leave a binary row alone")
        << true << "\xC3\xA9\x1B[1m\x7F"_ba << options(false, true, true, true) << u"[C3][A9][1B][5B][31][6D][7F]"_s;

    QTest::newRow("UTF-8 two bytes") << false << "caf\xC3\xA9"_ba << Utf8 << u"caf\u00E9"_s;
    QTest::newRow("UTF-8 three bytes") << false << "\xE2\x82\xAC 5"_ba << Utf8 << u"\u20AC 5"_s;
    QTest::newRow("UTF-8 four bytes") << false << "\xF0\x9F\x98\x80"_ba << Utf8 << u"\U0001F600"_s;
    // C0 AF would decode to 0x2F, the slash, which fits in one byte. Forms longer than needed are
    // refused and each byte is shown as a code.
    QTest::newRow("UTF-8 overlong slash") << false << "\xC0\xAF"_ba << Utf8 << u"[C0][AF]"_s;
    QTest::newRow("UTF-8 overlong three bytes") << false << "\xE0\x80\xAF"_ba << Utf8 << u"[E0][80][AF]"_s;
    QTest::newRow("UTF-8 overlong four bytes") << false << "\xF0\x8F\xBF\xBF"_ba << Utf8 << u"[F0][8F][BF][BF]"_s;
    // ED A0 80 would be U+D800, a surrogate, and F4 90 80 80 in the next case U+110000, one past
    // the last code point.
    QTest::newRow("UTF-8 surrogate") << false << "\xED\xA0\x80"_ba << Utf8 << u"[ED][A0][80]"_s;
    QTest::newRow("UTF-8 past U+10FFFF") << false << "\xF4\x90\x80\x80"_ba << Utf8 << u"[F4][90][80][80]"_s;
    QTest::newRow("UTF-8 truncated at row end") << false << "ok\xE2\x82"_ba << Utf8 << u"ok[E2][82]"_s;
    QTest::newRow("UTF-8 lone continuation") << false << "\xA9x"_ba << Utf8 << u"[A9]x"_s;
    // Only the broken lead byte becomes a code; reading resumes at the very next byte, so the
    // bracket and the valid pair after it are kept.
    QTest::newRow("UTF-8 broken then valid") << false << "\xC3(\xC3\xA9"_ba << Utf8 << u"[C3](\u00E9"_s;
    QTest::newRow("UTF-8 leaves control bytes") << false << "\x01\x1B"_ba << Utf8 << u"[01][1B]"_s;

    QTest::newRow("ANSI SGR hidden") << false << "\x1B[1;33mWARN\x1B[0m ok"_ba << Ansi << u"WARN ok"_s;
    QTest::newRow("ANSI other CSI hidden") << false << "\x1B[2K\x1B[?25lgo"_ba << Ansi << u"go"_s;
    // No final byte arrives before the row ends, so nothing may be hidden: ESC shows as a code and
    // the rest as plain characters.
    QTest::newRow("ANSI unterminated at row end") << false << "a\x1B[31"_ba << Ansi << u"a[1B][31"_s;
    // The literal is split because \x takes as many hex digits as follow, and the 7 would join 1B.
    QTest::newRow("ANSI ESC without bracket") << false
                                              << "\x1B"
                                                 "7x"_ba
                                              << Ansi << u"[1B]7x"_s;
    QTest::newRow("ANSI broken by a control byte") << false << "\x1B[3\x01m"_ba << Ansi << u"[1B][3[01]m"_s;
    QTest::newRow("ANSI off shows the escape") << false << "\x1B[0m"_ba << Plain << u"[1B][0m"_s;

    QTest::newRow("DEL visible") << false << "a\x7F"_ba << Del << u"a[7F]"_s;
    QTest::newRow("DEL off is itself") << false << "a\x7F"_ba << Plain << u"a\x7F"_s;
    QTest::newRow("all options on a text row") << false << "\x1B[32m\xC3\xA9\x7F\xFF"_ba << All << u"\u00E9[7F][FF]"_s;
}

void TestShownBytes::shownText()
{
    QFETCH(bool, binary);
    QFETCH(QByteArray, bytes);
    QFETCH(DataOptions, options);
    QFETCH(QString, shown);
    const StoredBytes stored = binary ? StoredBytes::binaryRow(bytes) : StoredBytes::textRow(bytes);
    QCOMPARE(ShownBytes::render(stored, options).text, shown);
}

void TestShownBytes::utf8Length_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<int>("length");
    // Two bytes begin at U+0080. In the next case C1 BF would give 0x7F, which fits in one byte,
    // so the length is 0.
    QTest::newRow("C2 80: lowest two-byte") << "\xC2\x80"_ba << 2;
    QTest::newRow("C1 BF: overlong") << "\xC1\xBF"_ba << 0;
    QTest::newRow("E0 A0 80: lowest three-byte") << "\xE0\xA0\x80"_ba << 3;
    QTest::newRow("ED 9F BF: last before surrogates") << "\xED\x9F\xBF"_ba << 3;
    QTest::newRow("EE 80 80: past surrogates") << "\xEE\x80\x80"_ba << 3;
    QTest::newRow("F4 8F BF BF: U+10FFFF") << "\xF4\x8F\xBF\xBF"_ba << 4;
    QTest::newRow("F5: never a lead") << "\xF5\x80\x80\x80"_ba << 0;
    QTest::newRow("E2 82 41: bad third byte") << "\xE2\x82\x41"_ba << 0;
    QTest::newRow("ASCII is no sequence") << "A"_ba << 0;
}

void TestShownBytes::utf8Length()
{
    QFETCH(QByteArray, bytes);
    QFETCH(int, length);
    QCOMPARE(Utf8Sequence::validLength(bytes, 0), length);
}

void TestShownBytes::colourRuns_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("shown");
    QTest::addColumn<QList<StyledRun>>("runs");

    // SGR 31 and 44 select palette entries 1 and 4 by their last digit; 92 is in the bright range
    // and gives 92 - 90 + 8 = 10.
    const auto red = AnsiSequence::paletteColour(1);
    const auto brightGreen = AnsiSequence::paletteColour(10);
    const auto blue = AnsiSequence::paletteColour(4);
    QTest::newRow("no escapes: no runs") << "plain"_ba << u"plain"_s << QList<StyledRun>();
    // A run is start, length, then foreground, background and bold. Here a and d have the default
    // style and get no run; b and c are positions 1 and 2.
    QTest::newRow("red then reset") << "a\x1B[31mbc\x1B[0md"_ba << u"abcd"_s
                                    << QList<StyledRun> { { 1, 2, { red, NoColour, false } } };
    QTest::newRow("empty SGR resets") << "\x1B[31mx\x1B[my"_ba << u"xy"_s
                                      << QList<StyledRun> { { 0, 1, { red, NoColour, false } } };
    // 39 resets the foreground only, so B still needs a run for its bold.
    QTest::newRow("bold and bright green, 39 keeps bold")
        << "\x1B[1;92mA\x1B[39mB"_ba << u"AB"_s
        << QList<StyledRun> { { 0, 1, { brightGreen, NoColour, true } }, { 1, 1, { NoColour, NoColour, true } } };
    QTest::newRow("background 44 and 49")
        << "\x1B[44mA\x1B[49mB"_ba << u"AB"_s << QList<StyledRun> { { 0, 1, { NoColour, blue, false } } };
    // Entry 196 lies in the colour cube that starts at 16: 180 = 5 * 36 + 0 * 6 + 0, full red
    // without green or blue.
    QTest::newRow("256 colours and true colour")
        << "\x1B[38;5;196mA\x1B[38;2;1;2;3mB"_ba << u"AB"_s
        << QList<StyledRun> { { 0, 1, { 0xFF0000, NoColour, false } }, { 1, 1, { 0x010203, NoColour, false } } };
    QTest::newRow("style runs on past a hidden CSI")
        << "\x1B[31mA\x1B[2KB"_ba << u"AB"_s << QList<StyledRun> { { 0, 2, { red, NoColour, false } } };
    QTest::newRow("hex bytes in a run count four")
        << "\x1B[31m\x01z"_ba << u"[01]z"_s << QList<StyledRun> { { 0, 5, { red, NoColour, false } } };
}

void TestShownBytes::colourRuns()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QString, shown);
    QFETCH(QList<StyledRun>, runs);
    const ShownText text = ShownBytes::render(StoredBytes::textRow(bytes), Ansi);
    QCOMPARE(text.text, shown);
    QCOMPARE(text.runs, runs);
}

void TestShownBytes::storedBytesNeverChange()
{
    const QByteArray bytes = "\x1B[31m\xC3\xA9\x7F"_ba;
    const StoredBytes stored = StoredBytes::textRow(bytes);
    ShownBytes::render(stored, All);
    QCOMPARE(stored.bytes, bytes);
    // One flag per byte: 1 for ESC, C3 and A9, 0 for the printable ones and DEL. The length 8 is
    // given because the literal contains nulls.
    QCOMPARE(stored.asHex, QByteArray("\x01\x00\x00\x00\x00\x01\x01\x00", 8));
}

QTEST_GUILESS_MAIN(TestShownBytes)
#include "tst_shownbytes.moc"
