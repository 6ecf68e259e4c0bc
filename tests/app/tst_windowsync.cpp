// The Time Sync button: a left press queries the time server, a right press changes it.
#include "windowfixture.h"

#include "mousepressbutton.h"
#include "sntpclient.h"
#include "vantreelapplication.h"

#include <QInputDialog>
#include <QLineEdit>
#include <QMessageBox>
#include <QNetworkDatagram>
#include <QRegularExpression>
#include <QSemaphore>
#include <QThread>
#include <QUdpSocket>
#include <QtTest>

#include <atomic>

namespace {

// Answers every request with a valid reply 16 seconds ahead of the client, or with a
// datagram no client may believe, or not at all.
class AheadServer : public QThread
{
public:
    enum class Answer { Ahead, Garbage, Silence };

    explicit AheadServer(Answer answer = Answer::Ahead)
        : m_answer(answer)
    {
        // Starts the thread here and blocks on the semaphore until run() has tried to bind, so
        // port() already holds its final value when the constructor returns. Without the wait, a
        // test could read 0 and send its query nowhere.
        start();
        m_ready.acquire();
    }
    ~AheadServer() override
    {
        // run() uses the members of this class, so the thread has to end before they are
        // destroyed. It notices the flag within about 20 ms, the longest it waits for a datagram.
        m_stop = true;
        wait();
    }
    // Holds 0 if the bind failed; otherwise the free port that the system picked for this server.
    quint16 port() const { return m_port; }

protected:
    void run() override
    {
        // The socket is created inside run() so that it belongs to the thread that uses it. The
        // thread runs no event loop, so the waits below are explicit.
        QUdpSocket socket;
        m_port = socket.bind(QHostAddress::LocalHost, 0) ? socket.localPort() : 0;
        m_ready.release();
        while (!m_stop) {
            // The short timeout brings the loop back to m_stop even when no request comes; an
            // endless wait would hang the destructor.
            if (!socket.waitForReadyRead(20))
                continue;
            while (socket.hasPendingDatagrams()) {
                const QNetworkDatagram request = socket.receiveDatagram();
                // The request has already been taken off the socket, so staying silent still
                // empties the queue and the inner loop ends.
                if (m_answer == Answer::Silence)
                    continue;
                if (m_answer == Answer::Garbage) {
                    socket.writeDatagram(
                        QByteArray("not a time"), request.senderAddress(), quint16(request.senderPort()));
                    continue;
                }
                // An SNTP message without extras is 48 bytes. The fields not set below stay zero,
                // including the leap indicator in the top two bits of the first byte.
                QByteArray reply(48, '\0');
                reply[0] = char((3 << 3) | 4); // version 3, server
                reply[1] = 2; // stratum
                // Bytes 40 to 47 of the request hold the client's transmit time. It goes back
                // unchanged as the originate time at byte 24, which is how a client matches a
                // reply to its own request.
                const QByteArray t1 = request.data().mid(40, 8);
                quint64 time = 0;
                // Reads the eight bytes with the most significant first. The cast to quint8
                // matters where char is signed: a byte such as 0x80 would otherwise be
                // sign-extended and overwrite the higher bits already collected.
                for (const char byte : t1)
                    time = time << 8 | quint8(byte);
                // The upper 32 bits count seconds and the lower 32 bits the fraction, so 16
                // shifted by 32 adds whole seconds and leaves the fraction alone.
                time += quint64(16) << 32; // 16 seconds ahead
                // Writes the sum back in network order: i = 0 shifts by 56 and stores the top
                // byte, i = 7 shifts by 0 and stores the lowest.
                QByteArray ahead(8, '\0');
                for (int i = 0; i < 8; ++i)
                    ahead[i] = char(time >> (56 - 8 * i));
                reply.replace(24, 8, t1);
                // Receive and transmit time are equal, as if the server took no time to answer, so
                // the client's measured offset is 16 s less about half the round trip.
                reply.replace(32, 8, ahead);
                reply.replace(40, 8, ahead);
                socket.writeDatagram(reply, request.senderAddress(), quint16(request.senderPort()));
            }
        }
    }

private:
    // Set before start(), so run() can read it without a lock.
    const Answer m_answer;
    QSemaphore m_ready;
    std::atomic<bool> m_stop = false;
    // Written once by run() before it releases m_ready and read after the constructor has acquired
    // it; that order is what makes a plain integer enough.
    quint16 m_port = 0;
};

} // namespace

// Every test builds its own WindowFixture and so shares no window or settings with the others.
// Queries go to a local AheadServer or to a name under .invalid, which is reserved never to
// resolve, so no outside time server is needed.
class TestWindowSync : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void rightPressChangesTheServer_data()
    {
        QTest::addColumn<bool>("accept");
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("host");
        QTest::newRow("OK takes the text")
            << true << QStringLiteral("ntp.example.org") << QStringLiteral("ntp.example.org");
        QTest::newRow("OK takes an empty text") << true << QString() << QString();
        // The text is typed into the dialog before it is cancelled, so this row shows that the
        // typed text is dropped and not merely that nothing was entered.
        QTest::newRow("Cancel keeps the host")
            << false << QStringLiteral("typed, then cancelled") << QStringLiteral("pool.ntp.org");
    }
    void rightPressChangesTheServer()
    {
        QFETCH(bool, accept);
        QFETCH(QString, typed);
        QFETCH(QString, host);
        WindowFixture fixture;
        fixture.start();
        const WindowParts &parts = fixture.parts();
        QString offered;
        int maxLength = 0;
        // Has to be armed before the press, which does not return until the dialog is closed. For
        // the same reason the lambda may capture locals by reference. A failing QCOMPARE leaves
        // only the lambda, so the dialog is still answered.
        answerNextDialog(accept, [&](QDialog &dialog) {
            auto &input = static_cast<QInputDialog &>(dialog);
            offered = input.textValue();
            QCOMPARE(input.windowTitle(), QStringLiteral("NTP Server"));
            QCOMPARE(input.labelText(), QStringLiteral("Please enter a valid address of a NTP server"));
            maxLength = input.findChild<QLineEdit *>()->maxLength();
            input.setTextValue(typed);
        });
        QTest::mousePress(parts.syncButton, Qt::RightButton);
        QCOMPARE(offered, QStringLiteral("pool.ntp.org"));
        QCOMPARE(maxLength, 255);
        QCOMPARE(parts.timeClient->host(), host);
        fixture.closeWindow();
        // The accepted or kept host must also reach the file at close; an empty host gives a line
        // that ends right after the equals sign.
        QVERIFY(fixture.settingsBytes().endsWith("[Internet]\r\nNTP Server=" + host.toLatin1() + "\r\n"));
    }

    void middlePressAndKeyboardDoNothing()
    {
        WindowFixture fixture;
        fixture.start();
        const WindowParts &parts = fixture.parts();
        // If a press wrongly started a query, this host would make it fail and leave an entry in
        // fixture.errors.
        parts.timeClient->setHost(QStringLiteral("nonexistent.invalid"));
        QTest::mousePress(parts.syncButton, Qt::MiddleButton);
        parts.syncButton->setFocus();
        QTest::keyClick(parts.syncButton, Qt::Key_Space);
        // Lets the event loop run, so that a query or dialog started with a delay would show up
        // before the checks.
        QTest::qWait(50);
        QVERIFY(!QApplication::activeModalWidget());
        QVERIFY(fixture.errors.isEmpty());
        QCOMPARE(fixture.clockSetter.calls, 0);
    }

    void unknownHostIsReportedOnce()
    {
        WindowFixture fixture;
        fixture.start();
        const WindowParts &parts = fixture.parts();
        parts.timeClient->setHost(QStringLiteral("nonexistent.invalid"));
        QTest::mousePress(parts.syncButton, Qt::LeftButton);
        // Checked straight after the press: the failure has to be reported before the handler
        // returns, and exactly once.
        QCOMPARE(fixture.errors.size(), 1);
        QVERIFY2(fixture.errors.constFirst().startsWith(QStringLiteral("Socket Error # ")),
            qPrintable(fixture.errors.constFirst()));
        QCOMPARE(parts.timeClient->host(), QStringLiteral("nonexistent.invalid"));
    }

    void successIsShownOnlyWhenTheClockWasSet_data()
    {
        QTest::addColumn<bool>("setterAccepts");
        QTest::newRow("clock set") << true;
        QTest::newRow("clock change refused") << false;
    }
    void successIsShownOnlyWhenTheClockWasSet()
    {
        QFETCH(bool, setterAccepts);
        AheadServer server;
        WindowFixture fixture;
        fixture.clockSetter.accept = setterAccepts;
        fixture.start();
        const WindowParts &parts = fixture.parts();
        parts.timeClient->setHost(QStringLiteral("127.0.0.1"));
        parts.timeClient->setPort(server.port());
        parts.timeClient->setTimeout(std::chrono::milliseconds(1500));
        QString shown;
        // Armed only when a box is expected. answerNextDialog() keeps polling until it meets a
        // dialog, so an unused call would answer one in a later test.
        if (setterAccepts)
            answerNextDialog(true, [&](QDialog &dialog) {
                auto &box = static_cast<QMessageBox &>(dialog);
                shown = box.windowTitle() + QLatin1Char('|') + box.text();
                QCOMPARE(box.icon(), QMessageBox::NoIcon);
            });
        const auto before = std::chrono::system_clock::now();
        QTest::mousePress(parts.syncButton, Qt::LeftButton);
        // The setter is called once in both rows; the refusing one is asked too and turns the time
        // down.
        QCOMPARE(fixture.clockSetter.calls, 1);
        // The server runs 16 s ahead.
        const auto offset = fixture.clockSetter.lastTime - before;
        // The offset is 16 s plus the time since `before` was taken. The range leaves 1 s below
        // for measuring error and 2 s above for a slow run.
        QVERIFY(offset > std::chrono::seconds(15) && offset < std::chrono::seconds(18));
        QCOMPARE(shown, setterAccepts ? QStringLiteral("Vantreel|Time synchronized succesfully") : QString());
        QVERIFY(!QApplication::activeModalWidget());
        QVERIFY(fixture.errors.isEmpty());
    }

    // Only success shows a box: the button's tooltip says how the last attempt went.
    void lastOutcomeIsInTheToolTip_data()
    {
        // The expected column holds regular expressions, searched for anywhere in the tooltip
        // unless they end in $. The offset pattern accepts 15.990 to 16.099 s.
        QTest::addColumn<AheadServer::Answer>("answer");
        QTest::addColumn<bool>("setterAccepts");
        QTest::addColumn<QString>("host");
        QTest::addColumn<QString>("expected");
        // The server runs 16 s ahead; the offset measured over loopback may fall a millisecond short.
        QTest::newRow("clock set") << AheadServer::Answer::Ahead << true << QStringLiteral("127.0.0.1")
                                   << QStringLiteral(R"(: clock set from 127\.0\.0\.1, \+(15\.99\d|16\.0\d\d) s$)");
        QTest::newRow("right missing") << AheadServer::Answer::Ahead << false << QStringLiteral("127.0.0.1")
                                       << QStringLiteral(R"(: 127\.0\.0\.1 answered \(\+(15\.99\d|16\.0\d\d) s\))");
        // The 0.3 s is the timeout of 300 ms that the test sets below.
        QTest::newRow("silent server") << AheadServer::Answer::Silence << true << QStringLiteral("127.0.0.1")
                                       << QStringLiteral(R"(: no answer from 127\.0\.0\.1 within 0\.3 s)");
        QTest::newRow("replies refused") << AheadServer::Answer::Garbage << true << QStringLiteral("127.0.0.1")
                                         << QStringLiteral("1 reply came but could not be believed");
        QTest::newRow("unknown host") << AheadServer::Answer::Silence << true << QStringLiteral("nonexistent.invalid")
                                      << QStringLiteral(": nonexistent\\.invalid: Socket Error # 11001");
    }
    void lastOutcomeIsInTheToolTip()
    {
        QFETCH(AheadServer::Answer, answer);
        QFETCH(bool, setterAccepts);
        QFETCH(QString, host);
        QFETCH(QString, expected);
        AheadServer server(answer);
        WindowFixture fixture;
        fixture.clockSetter.accept = setterAccepts;
        fixture.start();
        const WindowParts &parts = fixture.parts();
        // The tooltip before the first attempt is kept as the prefix that every later one must
        // still begin with.
        const QString before = parts.syncButton->toolTip();
        QVERIFY(!before.contains(QStringLiteral("Last:")));
        parts.timeClient->setHost(host);
        parts.timeClient->setPort(server.port());
        parts.timeClient->setTimeout(std::chrono::milliseconds(300));
        if (answer == AheadServer::Answer::Ahead && setterAccepts)
            answerNextDialog(true, [](QDialog &) {});
        QTest::mousePress(parts.syncButton, Qt::LeftButton);
        const QString tip = parts.syncButton->toolTip();
        // The outcome is appended on a new line and the original text stays. The added prefix,
        // line break included, is 7 characters long, which is why the time is read from
        // before.size() + 7.
        QVERIFY2(tip.startsWith(before + QStringLiteral("\nLast: ")), qPrintable(tip));
        QVERIFY2(tip.contains(QRegularExpression(expected)), qPrintable(tip));
        if (expected.contains(QStringLiteral("right to set")))
            QVERIFY(tip.endsWith(QStringLiteral("s), but the right to set the clock is missing")));
        // The attempt's own time leads the line.
        QVERIFY(QTime::fromString(tip.mid(before.size() + 7, 8), QStringLiteral("HH:mm:ss")).isValid());
    }
};

int main(int argc, char *argv[])
{
    // Created before the tests run, since widgets need an application object.
    VantreelApplication app(argc, argv);
    TestWindowSync test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_windowsync.moc"
