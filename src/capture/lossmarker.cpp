/*
 * Builds a loss marker's text from fixed opening and closing texts, the count and a wording chosen
 * by kind and number.
 */
#include "lossmarker.h"
#include "fixedtexts.h"

namespace {

// The flag indexes each pair of wordings: 1 for a count of exactly one, 0 for other counts, zero
// included.
QByteArrayView lossWording(LossKind kind, bool one)
{
    using namespace FixedText::Log;
    switch (kind) {
    case LossKind::Overrun:
        return overrun[one];
    case LossKind::DriverBufferFull:
        return driverBufferFull[one];
    case LossKind::ReceiveBufferFull:
        return receiveBufferFull[one];
    case LossKind::FramingError:
        return framingErrors[one];
    case LossKind::ParityError:
        return parityErrors[one];
    case LossKind::Break:
        return breaksReceived[one];
    }
    return {};
}

} // namespace

QByteArray lossMarkerText(LossKind kind, quint64 count)
{
    return FixedText::Log::lossMarkerOpen.toByteArray() + QByteArray::number(count) + ' '
        + lossWording(kind, count == 1).toByteArray() + FixedText::Log::lossMarkerClose.toByteArray();
}
