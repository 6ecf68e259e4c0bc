#pragma once

#include <csignal>

// SIGTERM, SIGINT and SIGHUP ask the simulator to stop. They stay blocked except inside the
// waits (ppoll with waitMask()), so a stop request is seen at the next wait and never
// interrupts a write half-way. On Linux the end of the parent process counts as SIGTERM.
namespace StopSignal {

// Installs the handlers and blocks the signals. Call once, before anything waits.
void install();
bool requested();
// The mask to wait with: the one in force before install(), signals let through.
const sigset_t *waitMask();

} // namespace StopSignal
