// A serial line served across the network into the real window: Debian's ser2net on
// 127.0.0.1 serves a pseudo-terminal, a writer thread streams the simulator's Text stream into
// that terminal as fast as it is taken, and the window's port is socket:// (raw TCP) or
// rfc2217:// to the server. The shown rate (until the list holds every character of the
// stream, checked against the stream) is compared with a plain socket reader's rate through
// the same server in the same run.
//
//   bench_network                 100 MB each way
//   --size-mb=N                   another size
//   --quick                       5 MB
#include "capturesession.h"
#include "comport.h"
#include "pipelinerig.h"
#include "rowmodel.h"
#include "serialserverprocess.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QTcpSocket>

#include <cstdio>

namespace {

double seconds(const QElapsedTimer &clock)
{
    return double(clock.nsecsElapsed()) / 1e9;
}

// Reads the server's connection until `bytes` came; the seconds from the writer's start.
double plainRead(SerialServerProcess::Kind kind, const QByteArray &stream)
{
    PseudoTerminal line;
    SerialServerProcess server(kind, line.slavePath());
    if (!server.start())
        return -1;
    QTcpSocket socket;
    socket.connectToHost(QHostAddress::LocalHost, server.port());
    if (!socket.waitForConnected(5000))
        return -1;
    // The server opens the terminal when the connection comes; what is written before that
    // would be the terminal's to drop.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    PtyWriter writer(line.masterFd(), stream);
    QElapsedTimer clock;
    clock.start();
    writer.start();
    qint64 received = 0;
    while (received < stream.size() && clock.elapsed() < 120000) {
        if (!socket.waitForReadyRead(1000))
            continue;
        received += socket.readAll().size();
    }
    const double elapsed = seconds(clock);
    // A Telnet server's own negotiation bytes are a few dozen among the stream's millions.
    return received >= stream.size() ? elapsed : -1;
}

double windowRead(SerialServerProcess::Kind kind, const QByteArray &stream, const ExpectedRows &expected, bool &exact)
{
    PseudoTerminal line;
    SerialServerProcess server(kind, line.slavePath());
    if (!server.start())
        return -1;
    BenchWindow::device() = server.address();
    BenchWindow window(CaptureMode::Text);
    window.start();
    ComPort &port = window.port();
    RowModel &rows = window.rows();
    if (!BenchWindow::runUntil([&] { return port.isOpen() && !port.isConnecting(); }, 10000)) {
        std::printf("  the window did not open %s: %s\n", qPrintable(server.address()),
            qPrintable(BenchWindow::errors().join(QStringLiteral("; "))));
        return -1;
    }
    BenchWindow::spin(300);
    PtyWriter writer(line.masterFd(), stream);
    QElapsedTimer clock;
    clock.start();
    writer.start();
    const bool done = BenchWindow::runUntil(
        [&] { return rows.totalDataCharCount() >= expected.chars && rows.storedRowCount() >= expected.rows; }, 120000);
    const double elapsed = seconds(clock);
    BenchWindow::spin(100);
    exact = done && rows.totalDataCharCount() == expected.chars
        && modelChecksum(rows, StreamGenerator::Kind::Text) == expected.checksum;
    BenchWindow::device().clear();
    return done ? elapsed : -1;
}

} // namespace

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    qsizetype megabytes = 100;
    for (const QString &argument : QCoreApplication::arguments().mid(1)) {
        if (argument == QStringLiteral("--quick"))
            megabytes = 5;
        else if (argument.startsWith(QStringLiteral("--size-mb=")))
            megabytes = argument.mid(10).toLongLong();
    }
    if (const auto missing = SerialServerProcess::missing(SerialServerProcess::Kind::Ser2NetRaw)) {
        std::printf("bench_network: %s\n", qPrintable(*missing));
        return 2;
    }
    const QByteArray stream = wholeRowsStream(StreamGenerator::Kind::Text, megabytes * 1000 * 1000);
    const ExpectedRows expected = expectedRows(StreamGenerator::Kind::Text, stream);
    std::printf("bench_network: %.1f MB of Text through ser2net on 127.0.0.1\n", double(stream.size()) / 1e6);
    bool faulty = false;
    for (const auto kind : { SerialServerProcess::Kind::Ser2NetRaw, SerialServerProcess::Kind::Ser2NetRfc2217 }) {
        const char *name = kind == SerialServerProcess::Kind::Ser2NetRaw ? "socket:// (tcp)" : "rfc2217:// (telnet)";
        const double plain = plainRead(kind, stream);
        bool exact = false;
        const double shown = windowRead(kind, stream, expected, exact);
        if (plain <= 0 || shown <= 0) {
            std::printf("  %s: plain reader %.2f s, window %.2f s: a run did not finish\n", name, plain, shown);
            faulty = true;
            continue;
        }
        const double plainRate = double(stream.size()) / plain / 1e6;
        const double shownRate = double(stream.size()) / shown / 1e6;
        std::printf("  %s: plain socket reader %.1f MB/s, window %.1f MB/s shown = %.0f %% of it; every byte %s\n",
            name, plainRate, shownRate, 100 * shownRate / plainRate,
            exact ? "in order" : "NOT in order: lost or reordered");
        faulty = faulty || !exact;
    }
    return faulty ? 1 : 0;
}
