#pragma once

#include <QByteArrayView>

// Which bytes of a row form one valid UTF-8 character of two to four bytes. Overlong forms
// (C0, C1, E0 80..9F, F0 80..8F), surrogates (ED A0..BF), code points past U+10FFFF and a
// sequence cut short by the row's end are not valid: their bytes stay single bytes.
namespace Utf8Sequence {

// The length of the valid multi-byte sequence starting at `at`, 0 if none starts there.
qsizetype validLength(QByteArrayView bytes, qsizetype at);

} // namespace Utf8Sequence
