#include "portmenuentries.h"

#include <QtTest>

Q_DECLARE_METATYPE(QList<PortNames::SystemPort>)

class TestPortMenuEntries : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void orderAndNumbers_data()
    {
        QTest::addColumn<QList<PortNames::SystemPort>>("devices");
        QTest::addColumn<QStringList>("captions");
        QTest::addColumn<QList<quint16>>("numbers");
        const auto port = [](quint16 number, const char *description = "") {
            return PortNames::SystemPort { number, PortNames::devicePath(number).value_or(QString()),
                QString::fromLatin1(description) };
        };
        QTest::newRow("names compare as text: ttyUSB10 before ttyUSB2")
            << QList<PortNames::SystemPort> { port(102), port(110), port(101) }
            << QStringList { u"ttyUSB1"_qs, u"ttyUSB10"_qs, u"ttyUSB2"_qs } << QList<quint16> { 101, 110, 102 };
        QTest::newRow("kinds of device sort by name, not by number")
            << QList<PortNames::SystemPort> { port(100, "FT232R USB UART"), port(4), port(200, "Arduino Uno") }
            << QStringList { u"ttyACM0  Arduino Uno"_qs, u"ttyS3"_qs, u"ttyUSB0  FT232R USB UART"_qs }
            << QList<quint16> { 200, 4, 100 };
        QTest::newRow("no devices, no entries")
            << QList<PortNames::SystemPort> {} << QStringList {} << QList<quint16> {};
    }
    void orderAndNumbers()
    {
        QFETCH(QList<PortNames::SystemPort>, devices);
        QFETCH(QStringList, captions);
        QFETCH(QList<quint16>, numbers);
        QStringList gotCaptions;
        QList<quint16> gotNumbers;
        for (const PortMenuEntry &entry : portMenuEntries(devices)) {
            gotCaptions.append(entry.caption);
            gotNumbers.append(entry.number);
            QCOMPARE(entry.path, PortNames::devicePath(entry.number).value_or(QString()));
        }
        QCOMPARE(gotCaptions, captions);
        QCOMPARE(gotNumbers, numbers);
    }
};

QTEST_GUILESS_MAIN(TestPortMenuEntries)
#include "tst_portmenuentries.moc"
