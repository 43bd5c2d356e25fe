// The data files that the build puts next to the executables, as a user's
// machine gets them.
#include <gtest/gtest.h>

#include <algorithm>
#include <cwctype>
#include <string>
#include <vector>

#include "app/settings_reader.h"
#include "app/ui_text_catalogue.h"
#include "norvcore/norv_api.h"
#include "norvcore/norv_event.h"
#include "support/fake_drive_source.h"
#include "support/sandbox.h"

namespace {

const std::vector<std::wstring> kStatusNames = {
    L"NONE",        L"WAITING",     L"ACCESSSING", L"ACCESSED",  L"TESTING",   L"TESTED",
    L"DOWNLOADING", L"DOWNLOADED",  L"COMBINING",  L"COMBINED",  L"CLEARING",  L"CLEARED",
    L"CHECKING",    L"FINISHED",    L"PAUSING",    L"PAUSED",    L"CANCELING", L"CANCELED",
    L"FAILED",      L"CHECKFAILED", L"UNZIPGO",    L"UNZIPPING", L"UNZIPPED",  L"INSTALLGO",
    L"INSTALLING",  L"INSTALLED",   L"SUCCEED"};

// Every key the launcher itself looks up.
std::vector<std::wstring> launcherKeys() {
    std::vector<std::wstring> keys = {
        // window, start-up and package reply
        L"TITLE", L"ERROR_NO_NET", L"BUTTON_START", L"BUTTON_STOP", L"BUTTON_SETUP",
        L"STATIC_PROJECT", L"ERROR_RECEIVING_DOWNLOAD_INFO", L"ERROR_PACKAGE_NOT_SIGNED",
        // progress line and setup
        L"INFO_PROGRESS", L"INFO_SPEED", L"ERROR_SETUP_EXE_NOT_EXIST",
        // save folder and disk checks
        L"SPACE_IN_NEED", L"INFO_SELDIR", L"STATIC_ERROR", L"ERROR_SPACE_NOT_ENOGH",
        L"ERROR_NOT_NTFS",
        // the engine's failure texts, which the launcher uses as keys
        L"\u8FDC\u7A0B\u5730\u5740\u4E3A\u7A7A", L"\u65E0\u6CD5\u8BBF\u95EE\u6B64\u5730\u5740",
        L"\u6587\u4EF6\u4FDD\u5B58\u4F4D\u7F6E\u4E3A\u7A7A", L"CURLM\u521D\u59CB\u5316\u5931\u8D25",
        L"Out of retry times.", L"ERROR_DOWNLOAD_NO_PROGRESS", L"ERROR_CREATE_FILE",
        L"ERROR_WRITE_FILE", L"ERROR_COMBINE_FAIL", L"ERROR_UNZIP_FAIL", L"ERROR_SIZE_CHECK_FAIL"};
    for (const std::wstring& status : kStatusNames) keys.push_back(L"STATUS_" + status);
    return keys;
}

bool blank(const std::wstring& text) {
    return std::all_of(text.begin(), text.end(), [](wchar_t c) { return std::iswspace(c); });
}

TEST(ShippedData, TheStatusKeysFollowTheEnginesStatusNames) {
    ASSERT_EQ(kStatusNames.size(), static_cast<size_t>(NORV_MISSION_STATUS_COUNT));
    for (int status = 0; status < NORV_MISSION_STATUS_COUNT; ++status)
        EXPECT_EQ(NorvMissionStatusName(status), kStatusNames[status]) << status;
}

TEST(ShippedData, EveryLauncherKeyHasATextInBothLanguages) {
    UiTextCatalogue catalogue;
    ASSERT_TRUE(catalogue.load(NorvAPI::GetAppPath() + L"/uitexts.xml",
                               [](const std::wstring& text, const std::wstring&) {
                                   ADD_FAILURE() << "error box: " << text;
                               }));
    for (const wchar_t* language : {L"english", L"chinese"}) {
        for (const std::wstring& key : launcherKeys())
            EXPECT_FALSE(blank(catalogue.text(language, key))) << language << ": " << key;
    }
}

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
