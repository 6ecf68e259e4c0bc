#pragma once

#include "comport.h"

#include <QtGlobal>

// The modem lines as the UI side knows them: their levels, the changes not yet taken, and
// the one watch that tells of a change. The levels and flags belong to one opening; the
// watch outlives it.
class ModemLines
{
public:
    // An opening succeeded: the lines as they are now are the baseline (no flags), and a
    // watch armed while closed records them.
    void open(quint8 levels);
    // The port closed: no levels and no flags until the next opening.
    void close();

    // One sample of the reader: levels in the high nibble, what changed in the low one.
    // True when the watch fires; it is disarmed then.
    bool apply(quint8 sample);
    // Arms the watch on the lines of `mask`; recorded now when open, else at the next opening.
    void watch(quint8 mask, bool portOpen);

    ComPort::ModemLineChanges takeChanges();
    quint8 status() const { return quint8(m_levels | m_flags); }
    bool carrierDetected() const { return m_levels & ComPort::ModemStatus::DcdOn; }

private:
    enum class Watch {
        Off,
        Armed, // fires when the lines of the mask differ from m_recorded
        ArmedAtOpening, // armed while closed: records the lines at the next opening
    };

    quint8 m_levels = 0; // high nibble of the status byte
    quint8 m_flags = 0; // low nibble: changes seen and not yet taken
    Watch m_watch = Watch::Off;
    quint8 m_mask = 0;
    quint8 m_recorded = 0;
};
