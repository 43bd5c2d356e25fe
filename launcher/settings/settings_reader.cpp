/*
 * Fills the settings record from the config root of config.xml: entry, pid, language, mode, the
 * publickey check, the bandwidth limits and the download folder. The folder is taken from the
 * user's changes file when that has a saveloc, and from config.xml otherwise. A path that does not
 * exist falls back to the first usable drive. ReadSettings builds the paths and the drive source
 * for ReadSettingsFile.
 */
#include "settings/settings_reader.h"

#include <algorithm>
#include <cwctype>
#include <optional>
#include <vector>

#include "norvcore/norv_api.h"
#include "norvcore/norv_user_places.h"
#include "norvcore/xml_document.h"
#include "settings/element_name.h"
#include "settings/speed_settings.h"

namespace {

bool equalsIgnoringCase(const std::wstring& a, const std::wstring& b) {
    // ranges::equal is false for texts of different lengths, so "test" does not match "testing".
    return std::ranges::equal(a, b, [](wchar_t x, wchar_t y) {
        return std::towlower(static_cast<wint_t>(x)) == std::towlower(static_cast<wint_t>(y));
    });
}

std::wstring trimmed(const std::wstring& text) {
    const size_t first = text.find_first_not_of(L" \t\r\n");
    if (first == std::wstring::npos) return {};
    // Example: "  ab\n" gives first 2 and last 3, so substr(2, 2) is "ab"; all-blank text gives
    // empty.
    return text.substr(first, text.find_last_not_of(L" \t\r\n") - first + 1);
}

// The default when the settings name no existing download folder.
std::wstring defaultDownloadFolder(DriveSource& drives) {
    std::vector<DriveInfo> usable;
    ListUsableDrives(usable, drives);
    return usable.empty() ? std::wstring() : DownloadFolderOnDrive(usable.front().root);
}

// The user's saveloc element, when their own settings file has one.
std::optional<std::wstring> userSaveloc(const std::wstring& userChanges) {
    if (userChanges.empty()) return std::nullopt;
    XmlDocument document;
    if (!document.load(userChanges)) return std::nullopt;
    const XmlElement root = document.firstChild(L"config");
    const XmlElement saveloc = root ? root.firstChild(L"saveloc") : XmlElement();
    if (!saveloc) return std::nullopt;
    // A present saveloc counts even when its text is empty, so it still replaces the one in
    // config.xml.
    return saveloc.text();
}

}  // namespace

void ReadSettingsFile(LauncherSettings& settings, const std::wstring& path, DriveSource& drives,
                      const std::wstring& userChanges) {
    // Set before the checks so each early return below leaves configLoaded false.
    settings.configLoaded = false;
    settings.shutdownWhenDone = false;
    if (!NorvAPI::FileExists(path.c_str())) return;
    XmlDocument document;
    if (!document.load(path)) return;
    const XmlElement root = document.firstChild(L"config");
    if (!root) return;

    if (const XmlElement entry = root.firstChild(L"entry")) settings.entry = entry.text();
    if (const XmlElement pid = root.firstChild(L"pid")) settings.pid = pid.text();
    if (const XmlElement language = root.firstChild(L"language"))
        settings.language = language.text();
    settings.testing = false;
    if (const XmlElement mode = root.firstChild(L"mode")) {
        settings.mode = mode.text();
        settings.testing = equalsIgnoringCase(settings.mode, L"testing");
    }
    // A key that was meant but cannot be read fails closed: read as "no key",
    // it would let every unsigned reply through without a word.
    settings.publicKey.clear();
    settings.publicKeyUnusable = false;
    for (const XmlElement& element : root.children()) {
        // Example: an empty <publickey/> followed by <publickey>K</publickey> takes K as the key
        // but stays unusable because of the first element; <publicKey>K</publicKey> alone leaves
        // the key empty and unusable.
        if (!LooksLikeElement(element.name(), L"publickey")) continue;
        if (element.name() == L"publickey" && settings.publicKey.empty())
            settings.publicKey = trimmed(element.text());
        if (element.name() != L"publickey" || trimmed(element.text()).empty())
            settings.publicKeyUnusable = true;
    }
    ReadSpeedSettings(root, settings);
    // The default is worked out first because the configured path only proves usable after the
    // existence check below.
    const std::wstring defaultFolder = defaultDownloadFolder(drives);
    const XmlElement saveloc = root.firstChild(L"saveloc");
    const std::wstring configured =
        userSaveloc(userChanges).value_or(saveloc ? saveloc.text() : std::wstring());
    // Any existing path is kept, a file as well as a folder.
    settings.saveloc = NorvAPI::FileExists(configured.c_str()) ? configured : defaultFolder;
    settings.configLoaded = true;
}

void ReadSettings() {
    const std::wstring programSettings = NorvAPI::GetAppPath() + L"/config.xml";
    const std::wstring userChanges = NorvUserPlaces::SettingsChangesFile();
    // When the changes file is config.xml itself, an empty text is passed so that file is not read
    // a second time as user changes.
    ReadSettingsFile(*theSettings, programSettings, *makeSystemDriveSource(),
                     userChanges == programSettings ? std::wstring() : userChanges);
}
