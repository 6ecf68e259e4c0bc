#pragma once

#include <QByteArrayView>
#include <QtGlobal>

#include <optional>

// Reads an integer value of the settings file as a signed 32-bit number.
//
// Accepted: leading blanks (spaces, tabs), then either an optional "+" or "-" and decimal digits
// within the signed 32-bit range, or "$", "0x" or "0X" followed by one to eight hexadecimal
// digits, taken as the 32-bit pattern (so "$FFFFFFFF" is -1). A sign before a hexadecimal
// prefix is not accepted. Anything else (an empty text, inner or trailing characters, a ninth
// hexadecimal digit, a decimal number out of range) gives nullopt, and the caller's default
// applies. Trailing blanks are not accepted here: the value rule of IniFile removes them.
std::optional<qint32> parseIniInteger(QByteArrayView text);
