// The linear-time needle search against the plain one it replaces: the same first match for
// every text and needle, the periodic needles and near-misses that make the search remember
// what matched, and the tries its byte skip must not jump over.
#include "bytesearcher.h"

#include <QRandomGenerator>
#include <QtTest>

#include <string_view>

namespace {

qsizetype plainIndexIn(QByteArrayView text, QByteArrayView needle)
{
    const auto at = std::string_view(text.data(), size_t(text.size()))
                        .find(std::string_view(needle.data(), size_t(needle.size())));
    return at == std::string_view::npos ? -1 : qsizetype(at);
}

// Every string of up to maxSize bytes from the alphabet.
QByteArrayList allStrings(QByteArrayView alphabet, qsizetype maxSize)
{
    QByteArrayList strings { QByteArray() };
    for (qsizetype at = 0; strings[at].size() < maxSize; ++at) {
        for (const char c : alphabet)
            strings.append(strings[at] + c);
    }
    return strings;
}

} // namespace

class TestByteSearcher : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void findsTheFirstMatch_data()
    {
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<QByteArray>("needle");
        QTest::addColumn<qsizetype>("expected");
        QTest::newRow("empty needle") << QByteArray("abc") << QByteArray() << qsizetype(0);
        QTest::newRow("needle longer than the text") << QByteArray("ab") << QByteArray("abc") << qsizetype(-1);
        QTest::newRow("one byte") << QByteArray("xyz") << QByteArray("z") << qsizetype(2);
        QTest::newRow("at the very end") << QByteArray("aaaaab") << QByteArray("aab") << qsizetype(3);
        QTest::newRow("first of two") << QByteArray("xabyab") << QByteArray("ab") << qsizetype(1);
        QTest::newRow("overlapping, periodic needle") << QByteArray("abababac") << QByteArray("ababac") << qsizetype(2);
        QTest::newRow("near miss on the last byte")
            << QByteArray(1000, 'a') << QByteArray(100, 'a') + 'b' << qsizetype(-1);
        QTest::newRow("near miss on the first byte")
            << QByteArray(1000, 'a') << 'b' + QByteArray(100, 'a') << qsizetype(-1);
        QTest::newRow("rare byte in the middle")
            << QByteArray("log: Tx Tx Rx [1B] ok") << QByteArray("[1B]") << qsizetype(14);
        QTest::newRow("bytes beyond ASCII")
            << QByteArray("ab\xe4\xf6x\xe4\xf6\xfc") << QByteArray("\xe4\xf6\xfc") << qsizetype(5);
    }
    void findsTheFirstMatch()
    {
        QFETCH(QByteArray, text);
        QFETCH(QByteArray, needle);
        QFETCH(qsizetype, expected);
        QCOMPARE(plainIndexIn(text, needle), expected); // the table itself is right
        QCOMPARE(ByteSearcher(needle).indexIn(text), expected);
    }

    // Every needle of up to 6 bytes over two letters in every text of up to 11: all the
    // periods and factorizations short needles have.
    void agreesOnEveryShortString()
    {
        const QByteArrayList texts = allStrings("ab", 11);
        const QByteArrayList needles = allStrings("ab", 6);
        for (const QByteArray &needle : needles) {
            const ByteSearcher searcher(needle);
            for (const QByteArray &text : texts) {
                if (searcher.indexIn(text) != plainIndexIn(text, needle))
                    QFAIL(qPrintable(QStringLiteral("needle \"%1\" in \"%2\": %3, not %4")
                                         .arg(QString::fromLatin1(needle), QString::fromLatin1(text))
                                         .arg(searcher.indexIn(text))
                                         .arg(plainIndexIn(text, needle))));
            }
        }
    }

    // Longer needles made of repeats with a few bytes changed, in texts of the same kind.
    void agreesOnRepetitiveText()
    {
        QRandomGenerator random(20240315);
        const auto repeatsWithChanges = [&random](qsizetype size) {
            QByteArray unit;
            for (qsizetype i = random.bounded(1, 6); i > 0; --i)
                unit += char('a' + random.bounded(3));
            QByteArray text;
            while (text.size() < size)
                text += unit;
            text.truncate(size);
            for (qsizetype i = random.bounded(3); i > 0 && !text.isEmpty(); --i)
                text[random.bounded(text.size())] = char('a' + random.bounded(3));
            return text;
        };
        for (int round = 0; round < 20000; ++round) {
            const QByteArray text = repeatsWithChanges(random.bounded(300));
            // Half the needles cut from the text, so that most of them are found.
            QByteArray needle = repeatsWithChanges(random.bounded(1, 40));
            if (round % 2 && text.size() > 1) {
                const qsizetype at = random.bounded(text.size() - 1);
                needle = text.sliced(at, random.bounded(1, int(std::min<qsizetype>(text.size() - at, 40)) + 1));
            }
            const qsizetype expected = plainIndexIn(text, needle);
            if (ByteSearcher(needle).indexIn(text) != expected)
                QFAIL(qPrintable(QStringLiteral("needle \"%1\" in \"%2\": not %3")
                                     .arg(QString::fromLatin1(needle), QString::fromLatin1(text))
                                     .arg(expected)));
        }
    }
};

QTEST_GUILESS_MAIN(TestByteSearcher)
#include "tst_bytesearcher.moc"
