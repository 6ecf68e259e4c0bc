// Every byte through a real pseudo-terminal arrives exactly once and in order, while the
// UI thread is blocked now and then for seconds: in the bytes-available slot (a slow slot)
// and outside it (a modal step). The reader thread keeps draining meanwhile.
//
// The amount is VANTREEL_NOLOSS_MB megabytes (default 100).
#include "comport.h"
#include "pseudoterminal.h"

#include <QElapsedTimer>
#include <QRandomGenerator>
#include <QTest>
#include <QThread>
#include <QTimer>

#include <atomic>
#include <cerrno>
#include <cstddef>
#include <cstring>
#include <poll.h>
#include <thread>
#include <unistd.h>

using namespace std::chrono_literals;

namespace {

qsizetype streamBytes()
{
    bool ok = false;
    const int mb = qEnvironmentVariableIntValue("VANTREEL_NOLOSS_MB", &ok);
    return qsizetype(ok && mb > 0 ? mb : 100) * 1000 * 1000;
}

QByteArray randomStream(qsizetype size)
{
    QByteArray bytes(size + 3, Qt::Uninitialized);
    QRandomGenerator generator(20240917);
    generator.fillRange(reinterpret_cast<quint32 *>(bytes.data()), bytes.size() / 4);
    bytes.truncate(size);
    return bytes;
}

// Writes the stream into the master side in pieces of random size (1 byte to 128 KiB),
// as fast as the other side takes them, counting what went through.
class RandomSplitWriter
{
public:
    RandomSplitWriter(int fd, const QByteArray &bytes)
        : m_fd(fd)
        , m_bytes(bytes)
    { }
    ~RandomSplitWriter()
    {
        m_stop = true;
        if (m_thread.joinable())
            m_thread.join();
    }
    void start()
    {
        m_thread = std::thread([this] { run(); });
    }
    qint64 written() const { return m_written; }
    bool failed() const { return m_failed; }

private:
    void run()
    {
        QRandomGenerator generator(4711);
        qsizetype done = 0;
        while (done < m_bytes.size() && !m_stop) {
            const qsizetype piece = std::min<qsizetype>(m_bytes.size() - done, 1 + generator.bounded(128 * 1024));
            qsizetype sent = 0;
            while (sent < piece && !m_stop) {
                pollfd p { m_fd, POLLOUT, 0 };
                if (::poll(&p, 1, 100) <= 0)
                    continue;
                const ssize_t n = ::write(m_fd, m_bytes.constData() + done + sent, size_t(piece - sent));
                if (n < 0 && errno != EAGAIN && errno != EINTR) {
                    m_failed = true;
                    return;
                }
                if (n > 0) {
                    sent += n;
                    m_written += n;
                }
            }
            done += sent;
        }
    }

    int m_fd;
    const QByteArray &m_bytes;
    std::thread m_thread;
    std::atomic<bool> m_stop { false };
    std::atomic<bool> m_failed { false };
    std::atomic<qint64> m_written { 0 };
};

struct Block
{
    bool inSlot = false;
    int ms = 0;
    qint64 writtenBefore = 0;
    qint64 writtenAfter = 0;
};

} // namespace

class TestNoLoss : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void everyByteOnceInOrderWhileTheUiThreadBlocks();
};

void TestNoLoss::everyByteOnceInOrderWhileTheUiThreadBlocks()
{
    const qsizetype total = streamBytes();
    const QByteArray sent = randomStream(total);
    PseudoTerminal pty;
    QVERIFY(pty.isValid() && pty.slaveIndex() >= 0);
    RandomSplitWriter writer(pty.masterFd(), sent);

    // Five blocks at random points, each up to 3 s (the first a full 3 s), alternately inside
    // the slot and in a timer outside it.
    QRandomGenerator generator(99);
    std::vector<Block> blocks;
    std::vector<qsizetype> blockAt;
    for (int i = 0; i < 5; ++i) {
        blocks.push_back({ i % 2 == 0, i == 0 ? 3000 : 1000 + int(generator.bounded(2001)), 0, 0 });
        blockAt.push_back(total / 6 * (i + 1) + generator.bounded(total / 12));
    }
    std::size_t nextBlock = 0;
    const auto block = [&](Block &b) {
        b.writtenBefore = writer.written();
        QThread::msleep(b.ms);
        b.writtenAfter = writer.written();
    };

    // A store of 8 MiB: the writer can never run far ahead, so every block finds most of the
    // stream still to come, and the reader pauses and resumes on the way.
    constexpr qsizetype StoreLimit = static_cast<qsizetype>(8 * 1024) * 1024;
    ComPort port;
    port.setStoreLimit(StoreLimit);
    port.setPortNumber(quint16(1000 + pty.slaveIndex()));
    QStringList errors;
    QList<ComPort::DataLoss> losses;
    connect(&port, &ComPort::errorOccurred, [&errors](const QString &text) { errors.append(text); });
    connect(&port, &ComPort::dataLost, [&losses](const ComPort::DataLoss &loss) { losses.append(loss); });
    qsizetype received = 0;
    qsizetype firstWrong = -1;
    qint64 deliveries = 0;
    connect(&port, &ComPort::bytesAvailable, [&](qsizetype count) {
        ++deliveries;
        const QByteArrayView bytes = port.read(count);
        if (bytes.size() != count || received + count > total
            || std::memcmp(bytes.data(), sent.constData() + received, size_t(count)) != 0) {
            if (firstWrong < 0)
                firstWrong = received;
        }
        received += count;
        if (nextBlock < blocks.size() && received >= blockAt[nextBlock]) {
            Block &b = blocks[nextBlock++];
            if (b.inSlot)
                block(b);
            else
                QTimer::singleShot(0, &port, [&block, &b] { block(b); });
        }
    });
    QVERIFY(port.open());

    QElapsedTimer clock;
    clock.start();
    writer.start();
    const qint64 timeoutMs = 60000 + total / 500; // far beyond any sane rate
    while (received < total && firstWrong < 0 && !writer.failed() && clock.elapsed() < timeoutMs)
        QTest::qWait(20);
    const double seconds = double(clock.elapsed()) / 1000;
    QTest::qWait(100); // nothing more may come
    port.close();

    qInfo("%lld bytes in %.1f s (%lld deliveries); blocks (ms, in slot, written meanwhile):",
        static_cast<long long>(received), seconds, static_cast<long long>(deliveries));
    for (const Block &b : blocks)
        qInfo("  %4d ms %-7s %8.1f MB", b.ms, b.inSlot ? "slot" : "timer",
            double(b.writtenAfter - b.writtenBefore) / 1e6);

    QVERIFY(!writer.failed());
    QCOMPARE(firstWrong, qsizetype(-1));
    QCOMPARE(received, total);
    QCOMPARE(writer.written(), qint64(total));
    QVERIFY(errors.isEmpty());
    QVERIFY(losses.isEmpty());
    QCOMPARE(nextBlock, blocks.size());
    // While the UI thread slept, the writer went on: the pseudo-terminal itself holds a few
    // dozen KiB, so megabytes written meanwhile were taken by the reader thread, up to the
    // store's bound (plus QSerialPort's own buffer and the pseudo-terminal's), never more.
    for (const Block &b : blocks) {
        const qint64 meanwhile = b.writtenAfter - b.writtenBefore;
        QVERIFY2(
            total - b.writtenBefore > static_cast<long long>(2 * 1024) * 1024, "the writer was done before the block");
        QVERIFY2(meanwhile >= static_cast<long long>(1024) * 1024,
            qPrintable(QStringLiteral("only %1 bytes written during a %2 ms block").arg(meanwhile).arg(b.ms)));
        QVERIFY(meanwhile <= StoreLimit + static_cast<long long>(2 * 1024) * 1024);
    }
}

QTEST_GUILESS_MAIN(TestNoLoss)
#include "tst_noloss.moc"
