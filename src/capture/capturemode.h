#pragma once

#include <QtGlobal>

// How received bytes become rows. The values are the ones the settings file keeps; a file may
// hold any other number, which is kept as it is and captures nothing until a mode is chosen.
enum class CaptureMode : qint32 { Text = 1, Binary = 2 };

constexpr bool capturesBytes(CaptureMode mode)
{
    return mode == CaptureMode::Text || mode == CaptureMode::Binary;
}
