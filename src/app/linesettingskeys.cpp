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
    return found == std::end(values) ? fallback : Enum(found - std::begin(values));
}

template <typename Enum, std::size_t N> QString textOf(Enum value, const QStringView (&values)[N])
{
    return values[std::min(std::size_t(value), N - 1)].toString();
}

template <typename Key, typename Value>
void keep(std::optional<Key> &key, const Value &before, const Value &chosen, const Key &chosenKey)
{
    if (key || before != chosen)
        key = chosenKey;
}

} // namespace

LineSettings lineSettingsFromKeys(const Settings::LineKeys &keys)
{
    LineSettings line;
    line.dataBits = keys.dataBits.value_or(line.dataBits);
    line.parity = fromText(keys.parity, parityValues, line.parity);
    line.stopBits = fromText(keys.stopBits, stopBitsValues, line.stopBits);
    line.flowControl = fromText(keys.flowControl, flowControlValues, line.flowControl);
    line.dtr = keys.dtr.value_or(line.dtr);
    line.rts = keys.rts.value_or(line.rts);
    return line;
}

Settings::LineKeys lineKeysAfterChange(
    const Settings::LineKeys &keys, const LineSettings &before, const LineSettings &chosen)
{
    Settings::LineKeys after = keys;
    keep(after.dataBits, before.dataBits, chosen.dataBits, qint32(chosen.dataBits));
    keep(after.parity, before.parity, chosen.parity, textOf(chosen.parity, parityValues));
    keep(after.stopBits, before.stopBits, chosen.stopBits, textOf(chosen.stopBits, stopBitsValues));
    keep(after.flowControl, before.flowControl, chosen.flowControl, textOf(chosen.flowControl, flowControlValues));
    keep(after.dtr, before.dtr, chosen.dtr, chosen.dtr);
    keep(after.rts, before.rts, chosen.rts, chosen.rts);
    return after;
}
