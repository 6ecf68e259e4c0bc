/*
 * Translates between the optional keys of the settings file and the LineSettings value a port
 * works with. Reading starts from default settings and replaces what the keys give; writing fills
 * in every key. Enum values and texts are matched by their position in shared lists, so both
 * directions depend on list and enum having the same order. noteLineChange() reports separately
 * which fields the user really changed.
 */
#include "linesettingskeys.h"

#include "fixedtexts.h"

#include <algorithm>
#include <iterator>

namespace {

using namespace FixedText::Settings;

// The keys' texts are spelt as the lists give them, in the order of the enums.
template <typename Enum, std::size_t N>
Enum fromText(const std::optional<QString> &text, const QStringView (&values)[N], Enum fallback)
{
    if (!text)
        return fallback;
    const auto *found = std::find(std::begin(values), std::end(values), QStringView(*text));
    // The match is exact, including case, and its position becomes the enum value: the third text
    // gives Enum(2). Unknown text is treated like a missing key and gives the fallback.
    return found == std::end(values) ? fallback : Enum(found - std::begin(values));
}

template <typename Enum, std::size_t N> QString textOf(Enum value, const QStringView (&values)[N])
{
    // The index is capped at the last entry, so a value beyond the enum cannot read past the
    // array: with three texts, a value of 7 gives the third.
    return values[std::min(std::size_t(value), N - 1)].toString();
}

} // namespace

LineSettings lineSettingsFromKeys(const Settings::LineKeys &keys)
{
    // The default-made value supplies the fallbacks, as each field below is read before it is
    // overwritten.
    LineSettings line;
    line.dataBits = keys.dataBits.value_or(line.dataBits);
    line.parity = fromText(keys.parity, parityValues, line.parity);
    line.stopBits = fromText(keys.stopBits, stopBitsValues, line.stopBits);
    line.flowControl = fromText(keys.flowControl, flowControlValues, line.flowControl);
    line.dtr = keys.dtr.value_or(line.dtr);
    line.rts = keys.rts.value_or(line.rts);
    return line;
}

Settings::LineKeys lineKeysOf(const LineSettings &line)
{
    Settings::LineKeys keys;
    keys.dataBits = qint32(line.dataBits);
    keys.parity = textOf(line.parity, parityValues);
    keys.stopBits = textOf(line.stopBits, stopBitsValues);
    keys.flowControl = textOf(line.flowControl, flowControlValues);
    keys.dtr = line.dtr;
    keys.rts = line.rts;
    return keys;
}

void noteLineChange(KeptSettings &kept, const LineSettings &before, const LineSettings &chosen)
{
    kept.userSet(OptionalKey::DataBits, before.dataBits != chosen.dataBits);
    kept.userSet(OptionalKey::Parity, before.parity != chosen.parity);
    kept.userSet(OptionalKey::StopBits, before.stopBits != chosen.stopBits);
    kept.userSet(OptionalKey::FlowControl, before.flowControl != chosen.flowControl);
    kept.userSet(OptionalKey::Dtr, before.dtr != chosen.dtr);
    kept.userSet(OptionalKey::Rts, before.rts != chosen.rts);
}
