#pragma once

#include "settings.h"

#include <bitset>

// The keys of the settings file that later versions added. A file gains one only when it had it
// already or the user set it, so the file of an earlier version comes back as it was unless the
// user asked for more.
enum class OptionalKey {
    Device,
    Milliseconds,
    DataBits,
    Parity,
    StopBits,
    FlowControl,
    Dtr,
    Rts,
    LogFile,
    Reconnect,
    TimeFormat,
    HexAscii,
    Utf8,
    AnsiColours,
    VisibleDel,
    NetworkPorts,
};
inline constexpr int OptionalKeyCount = int(OptionalKey::NetworkPorts) + 1;

// When the user's action makes a key one the file keeps.
enum class KeepRule {
    Chosen, // any choice, even of the value held: the user said what they want
    Changed, // a change of value only: a dialog's other fields are not choices
    FileOnly, // nothing in the window sets it
};

KeepRule keepRule(OptionalKey key);

// Which optional keys a save writes: those the file had at start-up, then those the user's
// actions added by their rules. At saving, the program's live values go into every kept key.
class KeptSettings
{
public:
    KeptSettings() = default;
    // The optional keys `read` holds, as the file gave them.
    explicit KeptSettings(const Settings &read);

    // The user set `key`; `changed` tells whether its value moved.
    void userSet(OptionalKey key, bool changed);
    bool isKept(OptionalKey key) const { return m_kept.test(std::size_t(key)); }

    // `live` holds every optional key as the program holds it now; the keys not kept go unset.
    Settings toWrite(Settings live) const;

private:
    void keep(OptionalKey key) { m_kept.set(std::size_t(key)); }

    std::bitset<OptionalKeyCount> m_kept;
};
