#pragma once

#include <QByteArray>
#include <QByteArrayView>

#include <algorithm>
#include <array>
#include <cstdint>

// The simulator's load: an endless, seeded byte stream that the simulator, the tests and the
// benchmarks can all produce in-process, byte for byte the same. Reading the first N bytes in
// chunks of any size gives the same bytes as reading them at once.
//
// Text:   lines of 60-80 characters then CR LF. The characters are printable ASCII (0x20-0x7E);
//         about one line in 16 has one of them replaced by ESC (0x1B).
// Binary: frames of 1-64 random bytes followed by 0x04. The random bytes are never 0x04, so the
//         number of frames in a stream is the number of 0x04 bytes in it.
//
// The generator does not know about ports or time; it only makes bytes.
class StreamGenerator
{
public:
    enum class Kind { Text, Binary };

    explicit StreamGenerator(Kind kind, std::uint64_t seed = 1);

    // The next `count` bytes of the stream.
    QByteArray next(qsizetype count);
    // Appends the next `count` bytes to `out` (no allocation once `out` has the capacity).
    void appendNext(QByteArray &out, qsizetype count);

    Kind kind() const { return m_kind; }

    // The first `count` bytes of the stream for `kind` and `seed`.
    static QByteArray generate(Kind kind, qsizetype count, std::uint64_t seed = 1);

    static constexpr int MinLineLength = 60;
    static constexpr int MaxLineLength = 80;
    static constexpr int MaxFrameLength = 64;
    static constexpr char FrameEnd = 0x04;
    static constexpr char Escape = 0x1B;

private:
    std::uint64_t random();
    // Fills m_pending with the next whole line or frame.
    void refill();

    Kind m_kind = Kind::Text;
    std::uint64_t m_state = 0;
    // The current line or frame, and how much of it has been handed out.
    std::array<char, std::max(MaxLineLength + 2, MaxFrameLength + 1)> m_pending {};
    int m_pendingSize = 0;
    int m_pendingPos = 0;
};

// 64-bit FNV-1a over a byte stream, fed in pieces.
class Fnv1a64
{
public:
    void update(QByteArrayView bytes);
    std::uint64_t value() const { return m_hash; }
    // Sixteen lower-case hexadecimal digits.
    QByteArray hex() const;

    static std::uint64_t of(QByteArrayView bytes);

private:
    std::uint64_t m_hash = 0xcbf29ce484222325ULL;
};
