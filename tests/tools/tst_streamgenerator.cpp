/*
 * Checks that a generated stream depends only on its kind and seed, however it is cut into
 * requests, that text and binary streams keep their line and frame format, and that Fnv1a64 gives
 * known values. The format tests split a stream with completePieces() and examine every piece.
 * Reproducible streams let a receiver generate the expected bytes itself, given the same kind,
 * length and seed.
 */
#include "streamgenerator.h"

#include <QTest>

#include <array>

using Kind = StreamGenerator::Kind;

// Splits at every `separator`; the piece after the last one (cut off by the stream's end) is dropped.
static QList<QByteArray> completePieces(const QByteArray &stream, QByteArrayView separator)
{
    QList<QByteArray> pieces;
    qsizetype from = 0;
    // Splitting "a|b|c" at "|" yields "a" and "b". Two separators in a row yield an empty piece,
    // which binaryFrames() relies on to notice a stray terminator.
    for (qsizetype at = stream.indexOf(separator); at >= 0; at = stream.indexOf(separator, from)) {
        pieces.append(stream.mid(from, at - from));
        // Skips the whole separator, two bytes for CR LF, so that its second byte does not start
        // the next piece.
        from = at + separator.size();
    }
    return pieces;
}

class TestStreamGenerator : public QObject
{
    Q_OBJECT

private slots:
    void sameSeedSameStream_data();
    void sameSeedSameStream();
    void chunkingKeepsTheStream_data();
    void chunkingKeepsTheStream();
    void textLines();
    void binaryFrames();
    void checksum_data();
    void checksum();
    void checksumInPieces();
};

void TestStreamGenerator::sameSeedSameStream_data()
{
    QTest::addColumn<Kind>("kind");
    QTest::newRow("text") << Kind::Text;
    QTest::newRow("binary") << Kind::Binary;
}

void TestStreamGenerator::sameSeedSameStream()
{
    QFETCH(Kind, kind);
    const QByteArray first = StreamGenerator::generate(kind, 50000, 42);
    QCOMPARE(first.size(), 50000);
    QCOMPARE(StreamGenerator::generate(kind, 50000, 42), first);
    QVERIFY(StreamGenerator::generate(kind, 50000, 43) != first);
    // A shorter stream is the start of the longer one.
    QCOMPARE(StreamGenerator::generate(kind, 777, 42), first.first(777));
}

void TestStreamGenerator::chunkingKeepsTheStream_data()
{
    QTest::addColumn<Kind>("kind");
    QTest::addColumn<qsizetype>("chunk");
    QTest::addColumn<qsizetype>("total");
    QTest::newRow("text, one byte at a time") << Kind::Text << qsizetype(1) << qsizetype(5000);
    // 83 is one more than the longest line with its CR LF (80 + 2), so the cuts fall at changing
    // places within the lines. The total is no multiple of it: the last chunk has 71 bytes.
    QTest::newRow("text, chunks cutting lines") << Kind::Text << qsizetype(83) << qsizetype(100003);
    QTest::newRow("binary, one byte at a time") << Kind::Binary << qsizetype(1) << qsizetype(5000);
    QTest::newRow("binary, chunks cutting frames") << Kind::Binary << qsizetype(13) << qsizetype(100003);
    QTest::newRow("binary, one chunk larger than the stream") << Kind::Binary << qsizetype(65536) << qsizetype(1000);
    QTest::newRow("empty") << Kind::Text << qsizetype(10) << qsizetype(0);
}

void TestStreamGenerator::chunkingKeepsTheStream()
{
    QFETCH(Kind, kind);
    QFETCH(qsizetype, chunk);
    QFETCH(qsizetype, total);
    StreamGenerator generator(kind, 9);
    QByteArray pieced;
    // The last request is cut to what is left: with chunk 65536 and total 1000, next() is called
    // once, for 1000 bytes. With total 0 it is not called, and generate() must return an empty
    // stream too.
    for (qsizetype done = 0; done < total; done += chunk)
        pieced += generator.next(std::min(chunk, total - done));
    QCOMPARE(pieced.size(), total);
    QCOMPARE(pieced, StreamGenerator::generate(kind, total, 9));
}

void TestStreamGenerator::textLines()
{
    const QByteArray stream = StreamGenerator::generate(Kind::Text, 200000, 5);
    const QList<QByteArray> lines = completePieces(stream, "\r\n");
    // Even if every line had 80 characters plus CR LF, 200000 bytes would hold 2439 complete
    // lines, so the limit leaves room.
    QVERIFY(lines.size() > 2000);
    qsizetype escapes = 0;
    // Starts above the allowed lengths, as longest starts below them, so the first line sets both.
    qsizetype shortest = 1000;
    qsizetype longest = 0;
    for (const QByteArray &line : lines) {
        QVERIFY2(line.size() >= 60 && line.size() <= 80, line.constData());
        shortest = std::min(shortest, line.size());
        longest = std::max(longest, line.size());
        // A byte from 0x80 up fails whether char is signed or not: it is either negative or above
        // 0x7E.
        for (const char c : line) {
            if (c == 0x1B)
                ++escapes;
            else
                QVERIFY2(c >= 0x20 && c <= 0x7E, line.toHex().constData());
        }
    }
    // Both ends of the range must really occur, not just be respected.
    QCOMPARE(shortest, 60);
    QCOMPARE(longest, 80);
    // An occasional ESC: present, but far from every line.
    QVERIFY(escapes > 0);
    // Counts ESC bytes, not lines that have one: fewer than one for every four lines on average.
    QVERIFY(escapes < lines.size() / 4);
}

void TestStreamGenerator::binaryFrames()
{
    const QByteArray stream = StreamGenerator::generate(Kind::Binary, 200000, 5);
    const QList<QByteArray> frames = completePieces(stream, "\x04");
    QCOMPARE(frames.size(), stream.count('\x04'));
    // Indexed through std::uint8_t, since 0xFF in a signed char would be index -1.
    std::array<bool, 256> seen {};
    qsizetype longest = 0;
    for (const QByteArray &frame : frames) {
        // An empty piece would be a 0x04 inside a frame (two terminators in a row).
        QVERIFY(frame.size() >= 1 && frame.size() <= 64);
        longest = std::max(longest, frame.size());
        for (const char c : frame)
            seen[std::uint8_t(c)] = true;
    }
    QCOMPARE(longest, 64);
    // Every byte value but the terminator turns up inside frames, CR, LF, 0x00 and 0xFF included.
    for (int value = 0; value < 256; ++value)
        QVERIFY2(seen[value] == (value != 0x04), QByteArray::number(value, 16).constData());
}

void TestStreamGenerator::checksum_data()
{
    // Published FNV-1a 64 test vectors.
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QByteArray>("hex");
    // Without input the hash stays at its initial value, so this row checks the starting constant
    // alone.
    QTest::newRow("empty") << QByteArray() << QByteArray("cbf29ce484222325");
    QTest::newRow("a") << QByteArray("a") << QByteArray("af63dc4c8601ec8c");
    QTest::newRow("foobar") << QByteArray("foobar") << QByteArray("85944171f73967e8");
}

void TestStreamGenerator::checksum()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QByteArray, hex);
    Fnv1a64 hash;
    hash.update(bytes);
    QCOMPARE(hash.hex(), hex);
    // hex() above checks the printed form, of() the number; base 16 turns the expected text into
    // that number.
    QCOMPARE(Fnv1a64::of(bytes), hex.toULongLong(nullptr, 16));
}

void TestStreamGenerator::checksumInPieces()
{
    const QByteArray stream = StreamGenerator::generate(Kind::Binary, 10000, 1);
    Fnv1a64 hash;
    // 10000 bytes in steps of 999 make ten full pieces and a last one of 10; min() keeps sliced()
    // within the view.
    for (qsizetype at = 0; at < stream.size(); at += 999)
        hash.update(QByteArrayView(stream).sliced(at, std::min<qsizetype>(999, stream.size() - at)));
    QCOMPARE(hash.value(), Fnv1a64::of(stream));
    QVERIFY(Fnv1a64::of(stream) != Fnv1a64::of(stream.first(stream.size() - 1)));
}

QTEST_GUILESS_MAIN(TestStreamGenerator)
#include "tst_streamgenerator.moc"
