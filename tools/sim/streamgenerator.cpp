/*
 * Turns a seed into a repeatable stream of text lines or binary frames, and hashes bytes with a
 * running state. Reads copy from a buffer holding one line or frame, which is refilled from the
 * random state once used up. Both carry over between calls, so chunk sizes don't affect the
 * stream. The number and order of random draws do: changing them changes the bytes that follow.
 */
#include "streamgenerator.h"

namespace {

// One line in this many gets an ESC.
constexpr std::uint64_t EscapeOneIn = 16;

} // namespace

StreamGenerator::StreamGenerator(Kind kind, std::uint64_t seed)
    : m_kind(kind)
    , m_state(seed)
{ }

// splitmix64: tiny, fast and defined here, so every build makes the same stream.
std::uint64_t StreamGenerator::random()
{
    std::uint64_t z = (m_state += 0x9e3779b97f4a7c15ULL);
    z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ULL;
    z = (z ^ (z >> 27)) * 0x94d049bb133111ebULL;
    return z ^ (z >> 31);
}

void StreamGenerator::refill()
{
    char *out = m_pending.data();
    int length = 0;
    if (m_kind == Kind::Text) {
        length = int(MinLineLength + random() % (MaxLineLength - MinLineLength + 1));
        for (int i = 0; i < length; ++i)
            out[i] = char(0x20 + random() % (0x7F - 0x20));
        // Done before CR LF is added, so the ESC replaces a printable character and never the line
        // ending.
        if (random() % EscapeOneIn == 0)
            out[random() % std::uint64_t(length)] = Escape;
        out[length++] = '\r';
        out[length++] = '\n';
    } else {
        length = int(1 + random() % MaxFrameLength);
        for (int i = 0; i < length; ++i) {
            // 255 values, skipping the terminator.
            auto byte = unsigned(random() % 255);
            // Shifts 4-254 up by one: 3 stays 3, 4 becomes 5 and 254 becomes 255.
            if (byte >= unsigned(FrameEnd))
                ++byte;
            out[i] = char(byte);
        }
        out[length++] = FrameEnd;
    }
    m_pendingSize = length;
    m_pendingPos = 0;
}

void StreamGenerator::appendNext(QByteArray &out, qsizetype count)
{
    while (count > 0) {
        if (m_pendingPos >= m_pendingSize)
            refill();
        // A request may end mid-line; the rest stays pending for the next call.
        const qsizetype take = std::min<qsizetype>(count, m_pendingSize - m_pendingPos);
        out.append(m_pending.data() + m_pendingPos, take);
        m_pendingPos += int(take);
        count -= take;
    }
}

QByteArray StreamGenerator::next(qsizetype count)
{
    QByteArray out;
    out.reserve(count);
    appendNext(out, count);
    return out;
}

QByteArray StreamGenerator::generate(Kind kind, qsizetype count, std::uint64_t seed)
{
    StreamGenerator generator(kind, seed);
    return generator.next(count);
}

void Fnv1a64::update(QByteArrayView bytes)
{
    std::uint64_t hash = m_hash;
    for (const char c : bytes) {
        // Without the cast, a signed char of 0x80 or more would sign-extend into the upper hash
        // bits.
        hash ^= std::uint8_t(c);
        hash *= 0x100000001b3ULL;
    }
    m_hash = hash;
}

QByteArray Fnv1a64::hex() const
{
    // number() drops leading zeros, so pad to keep the width fixed.
    return QByteArray::number(qulonglong(m_hash), 16).rightJustified(16, '0');
}

std::uint64_t Fnv1a64::of(QByteArrayView bytes)
{
    Fnv1a64 hash;
    hash.update(bytes);
    return hash.value();
}
