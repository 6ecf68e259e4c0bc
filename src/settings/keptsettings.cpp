/*
 * Decides which optional settings a save writes. The constructor marks the keys that have a value
 * in the settings read, userSet() adds more by their keepRule(), and toWrite() clears the values
 * of those not marked. Both passes over Settings go through one table that pairs each key with its
 * field.
 */
#include "keptsettings.h"

namespace {

template <typename T> void unsetUnless(bool kept, std::optional<T> &value)
{
    if (!kept)
        value.reset();
}

// The fields are optionals of different types, so visit has to be generic. A key missing here
// would not be marked from the file, and toWrite() would let its value through unkept.
template <typename Visit> void forEachOptionalKey(Settings &settings, Visit visit)
{
    visit(OptionalKey::Device, settings.device);
    visit(OptionalKey::Milliseconds, settings.milliseconds);
    visit(OptionalKey::DataBits, settings.line.dataBits);
    visit(OptionalKey::Parity, settings.line.parity);
    visit(OptionalKey::StopBits, settings.line.stopBits);
    visit(OptionalKey::FlowControl, settings.line.flowControl);
    visit(OptionalKey::Dtr, settings.line.dtr);
    visit(OptionalKey::Rts, settings.line.rts);
    visit(OptionalKey::LogFile, settings.logFile);
    visit(OptionalKey::Reconnect, settings.reconnect);
    visit(OptionalKey::TimeFormat, settings.timeFormat);
    visit(OptionalKey::HexAscii, settings.hexAscii);
    visit(OptionalKey::Utf8, settings.utf8);
    visit(OptionalKey::AnsiColours, settings.ansiColours);
    visit(OptionalKey::VisibleDel, settings.visibleDel);
    visit(OptionalKey::NetworkPorts, settings.networkPorts);
}

} // namespace

KeepRule keepRule(OptionalKey key)
{
    switch (key) {
    case OptionalKey::Device:
    case OptionalKey::Milliseconds:
    case OptionalKey::LogFile:
    case OptionalKey::TimeFormat:
    case OptionalKey::HexAscii:
    case OptionalKey::Utf8:
    case OptionalKey::AnsiColours:
    case OptionalKey::VisibleDel:
    case OptionalKey::NetworkPorts:
        return KeepRule::Chosen;
    case OptionalKey::DataBits:
    case OptionalKey::Parity:
    case OptionalKey::StopBits:
    case OptionalKey::FlowControl:
    case OptionalKey::Dtr:
    case OptionalKey::Rts:
        return KeepRule::Changed;
    case OptionalKey::Reconnect:
        return KeepRule::FileOnly;
    }
    return KeepRule::FileOnly;
}

KeptSettings::KeptSettings(const Settings &read)
{
    // The table hands out mutable references, so a const Settings has to be copied first.
    Settings copy = read;
    forEachOptionalKey(copy, [this](OptionalKey key, const auto &value) {
        if (value.has_value())
            keep(key);
    });
}

void KeptSettings::userSet(OptionalKey key, bool changed)
{
    switch (keepRule(key)) {
    case KeepRule::Chosen:
        keep(key);
        break;
    case KeepRule::Changed:
        // Parity passed with changed false stays unmarked, for example, while Device is marked
        // either way.
        if (changed)
            keep(key);
        break;
    case KeepRule::FileOnly:
        break;
    }
}

Settings KeptSettings::toWrite(Settings live) const
{
    // Works on the by-value copy; fields outside the table pass through as they are.
    forEachOptionalKey(live, [this](OptionalKey key, auto &value) { unsetUnless(isKept(key), value); });
    return live;
}
