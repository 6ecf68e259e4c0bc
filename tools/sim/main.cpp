// vantreel-sim: a serial device on a pseudo-terminal, for demos, tests and benchmarks.
#include "options.h"
#include "player.h"
#include "pty.h"
#include "stopsignal.h"
#include "streamgenerator.h"

#include <QCoreApplication>

#include <cstdio>

namespace {

int printChecksum(const Options &options)
{
    StreamGenerator generator(options.kind, options.seed);
    Fnv1a64 checksum;
    QByteArray chunk;
    // Each turn advances by what the generator really appended, and std::min trims the last piece:
    // 100000 bytes with a chunk of 65536 are hashed as 65536 and then 34464. With 0 bytes the loop
    // is skipped and the checksum of empty input is printed.
    for (qsizetype done = 0; done < options.bytes; done += chunk.size()) {
        chunk.resize(0);
        generator.appendNext(chunk, std::min(options.chunk, options.bytes - done));
        checksum.update(chunk);
    }
    std::printf("%s\n", checksum.hex().constData());
    return 0;
}

int dump(const Options &options)
{
    StreamGenerator generator(options.kind, options.seed);
    QByteArray chunk;
    for (qsizetype done = 0; done < options.bytes; done += chunk.size()) {
        chunk.resize(0);
        generator.appendNext(chunk, std::min(options.chunk, options.bytes - done));
        if (std::fwrite(chunk.constData(), 1, size_t(chunk.size()), stdout) != size_t(chunk.size()))
            return 1;
    }
    // stdout is buffered, so a failed write may show up only at this flush; its result therefore
    // decides the exit status.
    return std::fflush(stdout) == 0 ? 0 : 1;
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("vantreel-sim"));

    QString error;
    const std::optional<Options> options = Options::parse(QCoreApplication::arguments(), error);
    if (!options) {
        std::fprintf(stderr, "vantreel-sim: %s (see --help)\n", qPrintable(error));
        return 2;
    }
    if (options->mode == Options::Mode::Checksum)
        return printChecksum(*options);
    if (options->mode == Options::Mode::Dump)
        return dump(*options);

    StopSignal::install();
    Pty pty;
    // portNumber() reads the path that open() stores, so the order matters. If open() succeeds but
    // the path yields no port number, error is still empty and the path is printed as the reason.
    if (!pty.open(error) || pty.portNumber() < 0) {
        std::fprintf(stderr, "vantreel-sim: cannot set up a pseudo-terminal: %s\n",
            qPrintable(error.isEmpty() ? pty.slavePath() : error));
        return 1;
    }
    // The first line is read by scripts: nothing else ever goes to stdout.
    std::printf("%d %s\n", pty.portNumber(), qPrintable(pty.slavePath()));
    // stdout is fully buffered on a pipe, so without the flush a waiting script would not see the
    // line while the session runs.
    std::fflush(stdout);

    return options->mode == Options::Mode::Stream ? Player::playStream(pty, *options)
                                                  : Player::playScript(pty, *options);
}
