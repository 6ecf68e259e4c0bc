#pragma once

class CaptureSession;
class ComPort;

// Hands what the port reports to the capture session: received bytes, losses and modem-line
// changes, each on the session's thread and for as long as the session lives.
void capturePort(ComPort &port, CaptureSession &session);
