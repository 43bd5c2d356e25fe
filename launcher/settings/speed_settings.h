// The bandwidth settings of config.xml: <rangecap>, the publisher's cap on
// each range, and <maxspeed>, the user's cap on the whole download, both in
// bytes per second (0: none). A value that cannot be read stops the launcher
// with a message instead of falling back to a default unseen.
#pragma once

#include "norvcore/xml_document.h"
#include "settings/launcher_settings.h"

// Reads both settings from the root element `root` into settings.speedLimits
// (missing elements: the engine's range cap, no overall cap). The first
// element with a value that is no rate (NorvSpeedLimits::ParseRate), or whose
// name differs from one of the two only in case or separators (<maxSpeed>,
// <range_cap>), is written as it stands into settings.speedSettingFault;
// that stays empty when both settings are sound.
void ReadSpeedSettings(const XmlElement& root, LauncherSettings& settings);
