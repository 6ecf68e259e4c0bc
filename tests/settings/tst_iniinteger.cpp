/*
 * Feeds parseIniInteger a table of byte strings and checks whether each is accepted and, if so,
 * which 32-bit value comes out. Decimal text must fit the signed 32-bit range, while hexadecimal
 * text is read as a bit pattern of up to eight digits, so a number above 2147483647 is refused in
 * decimal but wraps to a negative value in hexadecimal.
 */
#include "iniinteger.h"

#include <QTest>

class TestIniInteger : public QObject
{
    Q_OBJECT

private slots:
    void parse_data();
    void parse();
};

void TestIniInteger::parse_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<bool>("valid");
    // The 0 in refused rows is only a filler: parse() does not look at this column when valid is
    // false.
    QTest::addColumn<qint32>("expected");

    QTest::newRow("plain decimal") << QByteArray("9600") << true << 9600;
    QTest::newRow("leading blanks") << QByteArray(" \t19200") << true << 19200;
    QTest::newRow("inner blank") << QByteArray("96 00") << false << 0;
    QTest::newRow("trailing blank is not ours to remove") << QByteArray("19200 ") << false << 0;
    QTest::newRow("letters") << QByteArray("abc") << false << 0;
    QTest::newRow("trailing letters") << QByteArray("12abc") << false << 0;
    QTest::newRow("empty") << QByteArray() << false << 0;
    QTest::newRow("blanks only") << QByteArray("  ") << false << 0;
    QTest::newRow("sign alone") << QByteArray("-") << false << 0;
    QTest::newRow("minus one") << QByteArray("-1") << true << -1;
    QTest::newRow("plus five") << QByteArray("+5") << true << 5;
    QTest::newRow("leading zeros") << QByteArray("007") << true << 7;
    QTest::newRow("above 16 bits") << QByteArray("65537") << true << 65537;
    QTest::newRow("largest") << QByteArray("2147483647") << true << 2147483647;
    QTest::newRow("one above largest") << QByteArray("2147483648") << false << 0;
    // Written as a subtraction because 2147483648 does not fit an int, so negating that literal
    // would give a wider type.
    QTest::newRow("smallest") << QByteArray("-2147483648") << true << qint32(-2147483647 - 1);
    QTest::newRow("one below smallest") << QByteArray("-2147483649") << false << 0;
    QTest::newRow("many digits") << QByteArray("99999999999999999999999") << false << 0;
    QTest::newRow("dollar hex") << QByteArray("$FF") << true << 255;
    QTest::newRow("0x hex") << QByteArray("0xFF") << true << 255;
    QTest::newRow("0X hex lower digits") << QByteArray("0Xff") << true << 255;
    QTest::newRow("hex after blanks") << QByteArray("  $10") << true << 16;
    QTest::newRow("eight hex digits wrap") << QByteArray("$FFFFFFFF") << true << -1;
    // 0x80000008 is 2147483656, and less 4294967296 that is -2147483640.
    QTest::newRow("window text colour") << QByteArray("0x80000008") << true << qint32(-2147483640);
    QTest::newRow("eight digits with leading zeros") << QByteArray("$000000FF") << true << 255;
    QTest::newRow("nine hex digits") << QByteArray("$100000000") << false << 0;
    // The digits are counted, not the value: this one would fit 32 bits without its leading zero.
    QTest::newRow("nine hex digits, leading zero") << QByteArray("0x0FFFFFFFF") << false << 0;
    QTest::newRow("prefix without digits") << QByteArray("$") << false << 0;
    QTest::newRow("0x without digits") << QByteArray("0x") << false << 0;
    QTest::newRow("bad hex digit") << QByteArray("$FG") << false << 0;
    QTest::newRow("sign before dollar") << QByteArray("-$FF") << false << 0;
    QTest::newRow("sign before 0x") << QByteArray("+0x10") << false << 0;
    QTest::newRow("blank after sign") << QByteArray("- 5") << false << 0;
    // The literal is split because "\0200" would be read as the octal escape \020 and a 0. The
    // explicit size keeps the bytes after the NUL; without it the array would stop at "19", which
    // is valid.
    QTest::newRow("NUL inside") << QByteArray("19\0"
                                              "200",
        6) << false << 0;
}

void TestIniInteger::parse()
{
    QFETCH(QByteArray, text);
    QFETCH(bool, valid);
    QFETCH(qint32, expected);

    const std::optional<qint32> result = parseIniInteger(text);
    QCOMPARE(result.has_value(), valid);
    if (valid)
        QCOMPARE(*result, expected);
}

QTEST_GUILESS_MAIN(TestIniInteger)
#include "tst_iniinteger.moc"
