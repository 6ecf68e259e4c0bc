/*
 * Builds the texts for line settings by using an enum value as the index into a table of words.
 * The order of each table here must therefore follow the order of its enum.
 */
#include "linesettings.h"

#include "fixedtexts.h"

#include <iterator>

namespace {

// The letters and numbers of the usual "8N1" notation.
constexpr QStringView ParityLetters[] = { u"N", u"E", u"O", u"M", u"S" };
constexpr QStringView StopBitsTexts[] = { u"1", u"1.5", u"2" };
constexpr QStringView FlowTexts[] = { u"", u"RTS/CTS", u"XON/XOFF" };

// A value beyond the table is shown as its number: 5 with the three stop-bit texts gives "5". A
// negative value becomes a huge index and ends there too.
template <typename Enum, std::size_t N> QString textOf(const QStringView (&texts)[N], Enum value)
{
    const auto index = std::size_t(value);
    return index < N ? texts[index].toString() : QString::number(int(value));
}

} // namespace

QString LineSettings::shortText() const
{
    QString text = QString::number(dataBits) + textOf(ParityLetters, parity) + textOf(StopBitsTexts, stopBits);
    if (flowControl != FlowControl::None)
        text += QLatin1Char(' ') + textOf(FlowTexts, flowControl);
    if (!dtr)
        text += QStringLiteral(" DTR off");
    // With 7 data bits, odd parity, two stop bits, RTS/CTS and rts false the result is just "7O2
    // RTS/CTS".
    if (!rts && flowControl != FlowControl::RtsCts)
        text += QStringLiteral(" RTS off");
    return text;
}

QString LineSettings::describe(Part part) const
{
    using namespace FixedText::Port;
    switch (part) {
    case Part::DataBits:
        return dataBitsSetting.toString().arg(dataBits);
    case Part::Parity:
        return paritySetting.toString().arg(textOf(parityWords, parity));
    case Part::StopBits:
        return stopBitsSetting.toString().arg(textOf(StopBitsTexts, stopBits));
    case Part::FlowControl:
        return flowControlSetting.toString().arg(textOf(flowControlWords, flowControl));
    }
    return {};
}
