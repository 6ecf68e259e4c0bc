#pragma once

#include "keptsettings.h"
#include "linesettings.h"
#include "settings.h"

// Between the [Serial] line keys of the settings file and the port's line settings.

// What the port uses: an unset key gives the default.
LineSettings lineSettingsFromKeys(const Settings::LineKeys &keys);

// Every line key as the port holds it.
Settings::LineKeys lineKeysOf(const LineSettings &line);

// Tells `kept` of the user's change of the line settings from `before` to `chosen`, key by key.
void noteLineChange(KeptSettings &kept, const LineSettings &before, const LineSettings &chosen);
