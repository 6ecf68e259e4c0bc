#pragma once

#include "comport.h"

class CaptureSession;
class PortReconnector;

// The modem lines whose changes become marker rows: CTS, DSR and DCD levels, and a ring.
inline constexpr quint8 MarkedModemLines = ComPort::ModemStatus::CtsOn | ComPort::ModemStatus::DsrOn
    | ComPort::ModemStatus::DcdOn | ComPort::ModemStatus::RingEnded;

// Hands what the port reports to the capture session: received bytes, losses and modem-line
// changes, each on the session's thread and for as long as the session lives, with the times
// at which the port's reader read the bytes or saw the event. The session's idle timer asks
// the port whether bytes are on their way.
void capturePort(ComPort &port, CaptureSession &session);

// What capturePort() does with one bytesAvailable(count): the batch and its read times go to
// the session.
void appendPortBytes(ComPort &port, CaptureSession &session, qsizetype count);

// A port the reconnector opened again gets its marker row in the same log.
void captureReconnects(PortReconnector &reconnector, CaptureSession &session);
