/*
 * Turns the argument list into a checked Options value, or into an error text and no value. The
 * options are declared with their default texts, parsed, and then judged in stages: help, stray
 * arguments, the stream kind, the numbers, and last the combinations that exclude each other.
 * Number options go through one range-checking helper, which also sees the default texts. The mode
 * is settled step by step: it starts as Script, --stream makes it Stream, and a checksum or dump
 * request then replaces that.
 */
#include "options.h"

#include <QCommandLineParser>

#include <limits>

namespace {

const QString HelpText
    = QStringLiteral("Simulated serial device on a pseudo-terminal.\n"
                     "\n"
                     "Prints \"<port> <path>\" as its first line on stdout (port = 1000 + N for /dev/pts/N),\n"
                     "waits until a reader opens the path, then plays a serial session into it.\n"
                     "\n"
                     "Modes:\n"
                     "  (default), --script  text lines with control bytes, binary frames ended by 0x04,\n"
                     "                       pauses over 50 ms, a burst of a few KB; then waits until the\n"
                     "                       reader closes the port (or --hold-ms passes).\n"
                     "  --loop               the session over and over, for a demo.\n"
                     "  --stream KIND        KIND text or binary: --bytes N of the generated stream, written in\n"
                     "                       --chunk K byte pieces as fast as the reader takes them. A summary\n"
                     "                       (bytes, seconds, MB/s, FNV-1a 64 checksum) goes to stderr.\n"
                     "  --print-checksum-only N   the FNV-1a 64 of the first N bytes of the --stream KIND\n"
                     "                       stream for --seed, on stdout; no pseudo-terminal.\n"
                     "  --dump               the --bytes N of the --stream KIND stream to stdout; no pseudo-terminal.\n"
                     "\n"
                     "Stops on SIGTERM, SIGINT or SIGHUP, and when the reader closes the port (except with --loop,\n"
                     "which waits for the next reader).");

// Reads an option's value as an unsigned 64-bit number and narrows it to T only after the range
// check, so for int 3000000000 is refused instead of wrapping. Base 0 lets the prefix pick the
// base: 0x10 is 16 and 010 is 8. The minimum must not be negative, because it is compared as
// unsigned and would turn into a huge bound.
template <typename T>
std::optional<T> number(const QCommandLineParser &parser, const QString &name, T minimum, QString &error)
{
    bool ok = false;
    const qulonglong value = parser.value(name).toULongLong(&ok, 0);
    if (!ok || value < qulonglong(minimum) || value > qulonglong(std::numeric_limits<T>::max())) {
        error = QStringLiteral("--%1 wants a number of at least %2, not \"%3\"")
                    .arg(name)
                    .arg(qulonglong(minimum))
                    .arg(parser.value(name));
        return std::nullopt;
    }
    return T(value);
}

} // namespace

std::optional<Options> Options::parse(const QStringList &arguments, QString &error)
{
    QCommandLineParser parser;
    parser.setApplicationDescription(HelpText);
    parser.addHelpOption();
    const QCommandLineOption script(QStringLiteral("script"), QStringLiteral("Play the scripted session (default)."));
    const QCommandLineOption loop(QStringLiteral("loop"), QStringLiteral("Repeat the scripted session forever."));
    const QCommandLineOption stream(
        QStringLiteral("stream"), QStringLiteral("Write the generated stream."), QStringLiteral("text|binary"));
    const QCommandLineOption bytes(QStringLiteral("bytes"), QStringLiteral("Stream length in bytes (default 1000000)."),
        QStringLiteral("N"), QStringLiteral("1000000"));
    const QCommandLineOption chunk(QStringLiteral("chunk"), QStringLiteral("Bytes per write (default 65536)."),
        QStringLiteral("K"), QStringLiteral("65536"));
    const QCommandLineOption seed(
        QStringLiteral("seed"), QStringLiteral("Stream seed (default 1)."), QStringLiteral("S"), QStringLiteral("1"));
    const QCommandLineOption checksum(QStringLiteral("print-checksum-only"),
        QStringLiteral("Print the checksum of the first N stream bytes and exit."), QStringLiteral("N"));
    const QCommandLineOption dump(QStringLiteral("dump"), QStringLiteral("Write the stream to stdout and exit."));
    const QCommandLineOption noWait(
        QStringLiteral("no-wait"), QStringLiteral("Start sending at once, not when a reader opens the port."));
    const QCommandLineOption settle(QStringLiteral("settle-ms"),
        QStringLiteral("Pause after a reader opens the port, before sending (default 100)."), QStringLiteral("ms"),
        QStringLiteral("100"));
    const QCommandLineOption hold(QStringLiteral("hold-ms"),
        QStringLiteral("After the session, keep the port at most this long (default: until the reader closes)."),
        QStringLiteral("ms"));
    parser.addOptions({ script, loop, stream, bytes, chunk, seed, checksum, dump, noWait, settle, hold });
    // parse() reports a bad option by returning false, where process() would print its own message
    // and exit. That leaves the message and the exit status to the caller.
    if (!parser.parse(arguments)) {
        error = parser.errorText();
        return std::nullopt;
    }
    // parse() does not act on the help options either, so they are handled here. showHelp() ends
    // the process and does not return. Coming before the value checks, it lets "--bytes x --help"
    // still show the help.
    if (parser.isSet(QStringLiteral("help")) || parser.isSet(QStringLiteral("help-all")))
        parser.showHelp(0);
    if (!parser.positionalArguments().isEmpty()) {
        error = QStringLiteral("unexpected argument \"%1\"").arg(parser.positionalArguments().constFirst());
        return std::nullopt;
    }

    Options options;
    options.loop = parser.isSet(loop);
    options.waitForReader = !parser.isSet(noWait);
    if (parser.isSet(stream)) {
        const QString kind = parser.value(stream);
        if (kind == u"text")
            options.kind = StreamGenerator::Kind::Text;
        else if (kind == u"binary")
            options.kind = StreamGenerator::Kind::Binary;
        else {
            error = QStringLiteral("--stream wants text or binary, not \"%1\"").arg(kind);
            return std::nullopt;
        }
        options.mode = Mode::Stream;
    }
    // An option that was not given yields its default text from the declarations above, so those
    // texts, and not the member initialisers in Options, decide the command line's defaults. All
    // four numbers are read before the test below; if several are bad, the last failure's message
    // remains. The chunk minimum is 1 because a size of 0 would ask the generator for nothing on
    // each turn and the loops over the stream would not advance.
    const auto byteCount = number<qsizetype>(parser, bytes.names().constFirst(), 0, error);
    const auto chunkSize = number<qsizetype>(parser, chunk.names().constFirst(), 1, error);
    const auto seedValue = number<std::uint64_t>(parser, seed.names().constFirst(), 0, error);
    const auto settleMs = number<int>(parser, settle.names().constFirst(), 0, error);
    if (!byteCount || !chunkSize || !seedValue || !settleMs)
        return std::nullopt;
    options.bytes = *byteCount;
    options.chunk = *chunkSize;
    options.seed = *seedValue;
    options.settle = std::chrono::milliseconds(*settleMs);
    // This option has no default text, so it is read only when given. Leaving hold empty means no
    // time limit, which differs from 0, where the limit has passed at once.
    if (parser.isSet(hold)) {
        const auto holdMs = number<int>(parser, hold.names().constFirst(), 0, error);
        if (!holdMs)
            return std::nullopt;
        options.hold = std::chrono::milliseconds(*holdMs);
    }

    const bool streamOnly = parser.isSet(checksum) || parser.isSet(dump);
    if (streamOnly && !parser.isSet(stream)) {
        error = QStringLiteral("--print-checksum-only and --dump need --stream text|binary");
        return std::nullopt;
    }
    // --script sets nothing in Options, since Script is already the default mode; it is looked at
    // only here, to refuse it next to a stream.
    if ((options.mode == Mode::Stream || streamOnly) && (parser.isSet(script) || options.loop)) {
        error = QStringLiteral("--stream does not go with --script or --loop");
        return std::nullopt;
    }
    // N takes the place of the --bytes value: "--stream text --bytes 10 --print-checksum-only 500"
    // hashes 500 bytes. When --dump is given as well, the checksum wins.
    if (parser.isSet(checksum)) {
        const auto checksumBytes = number<qsizetype>(parser, checksum.names().constFirst(), 0, error);
        if (!checksumBytes)
            return std::nullopt;
        options.bytes = *checksumBytes;
        options.mode = Mode::Checksum;
    } else if (parser.isSet(dump)) {
        options.mode = Mode::Dump;
    }
    return options;
}
