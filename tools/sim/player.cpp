/*
 * Plays a scripted or generated session into a Pty and turns the way it ended into an exit status.
 * The Wait results of the Pty calls steer everything: Ready goes on, while ReaderLeft and Stopped
 * cut the current step short. Both players begin with start() and, after a session played through
 * without --loop, finish in hold().
 */
#include "player.h"

#include "options.h"
#include "pty.h"
#include "script.h"
#include "streamgenerator.h"

#include <cstdio>

namespace {

using Wait = Pty::Wait;

// Waits for the reader (unless told not to) and gives it a moment to set up its port.
Wait start(Pty &pty, const Options &options)
{
    if (!options.waitForReader)
        return Wait::Ready;
    Wait wait = pty.waitForReader();
    if (wait == Wait::Ready && options.settle.count() > 0)
        wait = pty.pause(options.settle);
    // A pause that ran its full length reports TimedOut, which is the good outcome here.
    // ReaderLeft still gets through if the reader closes the port while settling.
    return wait == Wait::TimedOut ? Wait::Ready : wait;
}

Wait playRound(Pty &pty, int round)
{
    for (const ScriptStep &step : Script::session(round)) {
        if (const Wait wait = pty.write(step.bytes); wait != Wait::Ready)
            return wait;
        if (step.pauseAfter.count() > 0) {
            if (const Wait wait = pty.pause(step.pauseAfter); wait != Wait::TimedOut)
                return wait;
        }
    }
    return Wait::Ready;
}

// Keeps the port open until the reader closes it, --hold-ms passes or a stop signal comes.
void hold(Pty &pty, const Options &options)
{
    pty.waitUntil(options.hold ? Pty::Deadline(Pty::Clock::now() + *options.hold) : std::nullopt);
}

} // namespace

int Player::playScript(Pty &pty, const Options &options)
{
    Wait wait = start(pty, options);
    int round = 1;
    while (wait != Wait::Stopped) {
        if (wait == Wait::ReaderLeft) {
            if (!options.loop)
                return 0;
            // Must come before the next start(): with --no-wait nothing waits for a new reader,
            // and the next pause would take the old hang-up for another departure.
            pty.forgetReader();
            wait = start(pty, options);
            continue;
        }
        // The count goes up even if the round is cut short, so a reader arriving after a broken
        // round 1 is greeted with round 2.
        wait = playRound(pty, round++);
        if (wait != Wait::Ready)
            continue;
        if (!options.loop) {
            hold(pty, options);
            return 0;
        }
        wait = pty.pause(Script::RoundPause);
        if (wait == Wait::TimedOut)
            wait = Wait::Ready;
    }
    return 0;
}

int Player::playStream(Pty &pty, const Options &options)
{
    const Wait started = start(pty, options);
    if (started == Wait::Stopped)
        return 0;

    StreamGenerator generator(options.kind, options.seed);
    Fnv1a64 checksum;
    QByteArray chunk;
    chunk.reserve(std::min(options.chunk, options.bytes));
    qsizetype total = 0;
    Wait wait = started;
    // The clock starts after the wait for the reader and the settling pause, so neither lowers the
    // reported rate.
    const auto begin = Pty::Clock::now();
    while (wait == Wait::Ready && total < options.bytes) {
        chunk.resize(0);
        generator.appendNext(chunk, std::min(options.chunk, options.bytes - total));
        qsizetype written = 0;
        wait = pty.write(chunk, &written);
        // Only the bytes that went in are hashed. If the second 65536-byte chunk stops after
        // 10000, the total and the checksum both cover 75536 bytes.
        checksum.update(QByteArrayView(chunk).first(written));
        total += written;
    }
    const std::chrono::duration<double> seconds = Pty::Clock::now() - begin;
    const bool complete = total == options.bytes;
    std::fprintf(stderr, "vantreel-sim: %s stream, seed %llu: %lld bytes in %.3f s, %.2f MB/s, fnv1a64 %s%s\n",
        options.kind == StreamGenerator::Kind::Text ? "text" : "binary", static_cast<unsigned long long>(options.seed),
        static_cast<long long>(total), seconds.count(),
        seconds.count() > 0 ? double(total) / 1e6 / seconds.count() : 0.0, checksum.hex().constData(),
        complete ? "" : (wait == Wait::Stopped ? " (stopped early)" : " (reader left early)"));
    std::fflush(stderr);
    if (!complete)
        return wait == Wait::Stopped ? 0 : 1;
    hold(pty, options);
    return 0;
}
