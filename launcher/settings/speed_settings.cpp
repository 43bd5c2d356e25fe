#include "settings/speed_settings.h"

#include <optional>

#include "settings/element_name.h"

namespace {

// The element as the publisher or user wrote it, for the message.
std::wstring asWritten(const XmlElement& element) {
    return L"<" + element.name() + L">" + element.text() + L"</" + element.name() + L">";
}

}  // namespace

void ReadSpeedSettings(const XmlElement& root, LauncherSettings& settings) {
    settings.speedLimits = NorvSpeedLimits();
    settings.speedSettingFault.clear();
    const struct {
        const wchar_t* name;
        int64_t NorvSpeedLimits::*field;
    } known[] = {{L"rangecap", &NorvSpeedLimits::rangeCap},
                 {L"maxspeed", &NorvSpeedLimits::maxSpeed}};
    for (const auto& setting : known) {
        bool seen = false;
        for (const XmlElement& element : root.children()) {
            if (!LooksLikeElement(element.name(), setting.name)) continue;
            const bool exact = element.name() == setting.name;
            // Only the first element of the exact name counts, as for every
            // other setting.
            if (exact && seen) continue;
            seen = seen || exact;
            // A misspelled name is a fault too: unheeded, the line would stay
            // as fast (or as slow) as before without a word.
            const std::optional<int64_t> rate =
                exact ? NorvSpeedLimits::ParseRate(element.text()) : std::nullopt;
            if (rate)
                settings.speedLimits.*setting.field = *rate;
            else if (settings.speedSettingFault.empty())
                settings.speedSettingFault = asWritten(element);
        }
    }
}
