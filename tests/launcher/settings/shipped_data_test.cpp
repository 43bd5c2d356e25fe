// The data files that the build puts next to the executables, as a user's
// machine gets them.
#include <gtest/gtest.h>

#include <algorithm>
#include <cwctype>
#include <string>
#include <vector>

#include "norvcore/norv_api.h"
#include "norvcore/norv_event.h"
#include "settings/settings_reader.h"
#include "settings/text_keys.h"
#include "settings/ui_text_catalogue.h"
#include "testkit/fake_drive_source.h"
#include "testkit/sandbox.h"

namespace {

// Expected engine status names in status order; the index is the status number.
const std::vector<std::wstring> kStatusNames = {
    L"NONE",        L"WAITING",     L"ACCESSSING", L"ACCESSED",  L"TESTING",   L"TESTED",
    L"DOWNLOADING", L"DOWNLOADED",  L"COMBINING",  L"COMBINED",  L"CLEARING",  L"CLEARED",
    L"CHECKING",    L"FINISHED",    L"PAUSING",    L"PAUSED",    L"CANCELING", L"CANCELED",
    L"FAILED",      L"CHECKFAILED", L"UNZIPGO",    L"UNZIPPING", L"UNZIPPED",  L"INSTALLGO",
    L"INSTALLING",  L"INSTALLED",   L"SUCCEED"};

// Also true for empty text, so a missing text fails the check below just as a blank one does.
bool blank(const std::wstring& text) {
    return std::all_of(text.begin(), text.end(), [](wchar_t c) { return std::iswspace(c); });
}

// The table above must match the count NORV_MISSION_STATUS_COUNT and, status by status, what
// NorvMissionStatusName returns.
TEST(ShippedData, TheStatusKeysFollowTheEnginesStatusNames) {
    ASSERT_EQ(kStatusNames.size(), static_cast<size_t>(NORV_MISSION_STATUS_COUNT));
    for (int status = 0; status < NORV_MISSION_STATUS_COUNT; ++status)
        EXPECT_EQ(NorvMissionStatusName(status), kStatusNames[status]) << status;
}

// Loads the shipped uitexts.xml from the application folder. Any error box fails the test, and
// each launcher key must have non-blank text in both languages.
TEST(ShippedData, EveryLauncherKeyHasATextInBothLanguages) {
    UiTextCatalogue catalogue;
    ASSERT_TRUE(catalogue.load(NorvAPI::GetAppPath() + L"/uitexts.xml",
                               [](const std::wstring& text, const std::wstring&) {
                                   ADD_FAILURE() << "error box: " << text;
                               }));
    for (const wchar_t* language : {L"english", L"chinese"}) {
        for (const std::wstring& key : text_keys::AllLauncherKeys())
            EXPECT_FALSE(blank(catalogue.text(language, key))) << language << ": " << key;
    }
}

// Reads the shipped config.xml against a fake drive in a sandbox, then checks that its language
// value names a catalogue block with a TITLE text.
TEST(ShippedData, TheExampleSettingsLoadAndNameAShippedLanguage) {
    testsupport::Sandbox sandbox;
    testsupport::FakeDriveSource drives{{{sandbox.path(), DriveSpace{1000, 500}}}};
    LauncherSettings settings;
    ReadSettingsFile(settings, NorvAPI::GetAppPath() + L"/config.xml", drives);
    ASSERT_TRUE(settings.configLoaded);
    EXPECT_NE(settings.entry.find(L"get_package"), std::wstring::npos);
    EXPECT_FALSE(settings.pid.empty());
    EXPECT_FALSE(settings.testing);

    UiTextCatalogue catalogue;
    ASSERT_TRUE(catalogue.load(NorvAPI::GetAppPath() + L"/uitexts.xml",
                               [](const std::wstring&, const std::wstring&) {}));
    EXPECT_FALSE(catalogue.text(settings.language, L"TITLE").empty());
}

}  // namespace
