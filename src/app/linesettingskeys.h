#pragma once

#include "linesettings.h"
#include "settings.h"

// Between the [Serial] line keys of the settings file and the port's line settings.

// What the port uses: an unset key gives the default.
LineSettings lineSettingsFromKeys(const Settings::LineKeys &keys);

// The keys after the user changed `before` into `chosen`: a key is set (and written at close)
// when it was set already or its value changed.
Settings::LineKeys lineKeysAfterChange(
    const Settings::LineKeys &keys, const LineSettings &before, const LineSettings &chosen);
