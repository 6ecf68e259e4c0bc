#pragma once

class Pty;
struct Options;

// Plays a session into the pseudo-terminal and returns the exit status: 0 when the session
// ended as it should (played through, the reader closed the port, or a stop signal came),
// 1 when a stream could not be written to the end.
namespace Player {

int playScript(Pty &pty, const Options &options);
int playStream(Pty &pty, const Options &options);

} // namespace Player
