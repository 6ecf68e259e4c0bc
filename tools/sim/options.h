#pragma once

#include "streamgenerator.h"

#include <QString>
#include <QStringList>

#include <chrono>
#include <cstdint>
#include <optional>

// What the command line asked for.
struct Options
{
    enum class Mode {
        Script, // play the scripted session
        Stream, // write the generated stream as fast as the reader takes it
        Checksum, // print the generated stream's checksum, no pseudo-terminal
        Dump, // write the generated stream to stdout, no pseudo-terminal
    };

    Mode mode = Mode::Script;
    bool loop = false;
    bool waitForReader = true;
    std::chrono::milliseconds settle { 100 };
    std::optional<std::chrono::milliseconds> hold; // none: until the reader closes
    StreamGenerator::Kind kind = StreamGenerator::Kind::Binary;
    qsizetype bytes = 1000000;
    qsizetype chunk = 65536;
    std::uint64_t seed = 1;

    // Parses the arguments (argv[0] first). Prints --help and exits itself; on a bad argument
    // returns none and sets `error`.
    static std::optional<Options> parse(const QStringList &arguments, QString &error);
};
