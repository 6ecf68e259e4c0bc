#pragma once

#include <QString>
#include <QTime>

#include <chrono>

// How the last Time Sync went, for the user to look up later: the exchange shows a box only
// on success, so a lost packet, a server whose replies are refused and a missing right to set
// the clock would otherwise all look alike (nothing happens).
struct TimeSyncOutcome
{
    enum class Result {
        ClockSet,
        NoAnswer, // nothing believable within the wait
        ClockNotSet, // a believable answer, but the system refused the new time
        Failed, // the network layer failed; `failure` says how
    };

    Result result = Result::NoAnswer;
    QTime at; // local time of the attempt
    QString server;
    std::chrono::milliseconds wait { 0 };
    std::chrono::nanoseconds offset { 0 }; // with ClockSet and ClockNotSet
    int refusedReplies = 0; // datagrams that came but could not be believed
    QString failure;

    // One line: "14:02:11: no answer from pool.ntp.org within 2.5 s".
    QString text() const;
};
