/*
 * Checks that autostart on the current user's Run registry key works. Enabling writes one quoted
 * program path under the Kestrow value, and disabling deletes only that value. The helpers read
 * and write the key directly. The fixture records the Kestrow value before each test, then
 * restores or deletes it afterwards.
 */
#include <gtest/gtest.h>
#include <windows.h>

#include <optional>
#include <string>

#include "norvcore/norv_api.h"
#include "platform/utf8_text.h"
#include "system/autostart.h"

namespace {

constexpr wchar_t kRunKey[] = L"Software\\Microsoft\\Windows\\CurrentVersion\\Run";

// Reads into a 2048-character buffer whose size is passed in bytes. Any failure, such as a missing
// value or data that does not fit, yields nullopt. A value of a type other than REG_SZ fails the
// test.
std::optional<std::wstring> runValue(const wchar_t* name) {
    wchar_t data[2048];
    DWORD size = sizeof data;
    DWORD type = 0;
    if (RegGetValueW(HKEY_CURRENT_USER, kRunKey, name, RRF_RT_ANY, &type, data, &size) !=
        ERROR_SUCCESS)
        return std::nullopt;
    EXPECT_EQ(type, static_cast<DWORD>(REG_SZ));
    return std::wstring(data);
}

void setRunValue(const wchar_t* name, const std::wstring& value) {
    // The byte count includes the terminating null character.
    RegSetKeyValueW(HKEY_CURRENT_USER, kRunKey, name, REG_SZ, value.c_str(),
                    static_cast<DWORD>((value.size() + 1) * sizeof(wchar_t)));
}

// The tests write the current user's Run key (under Wine, the test prefix's);
// an entry that was there before is put back afterwards.
class AutostartWindows : public ::testing::Test {
  protected:
    void SetUp() override { before = runValue(L"Kestrow"); }
    void TearDown() override {
        if (before)
            setRunValue(L"Kestrow", *before);
        else
            RegDeleteKeyValueW(HKEY_CURRENT_USER, kRunKey, L"Kestrow");
        // The neighbour value is removed whether or not the test got as far as writing it.
        RegDeleteKeyValueW(HKEY_CURRENT_USER, kRunKey, L"KestrowTestNeighbour");
    }
    std::optional<std::wstring> before;
};

TEST_F(AutostartWindows, EnableWritesTheQuotedProgramAndDisableRemovesOnlyIt) {
    setRunValue(L"KestrowTestNeighbour", L"\"C:\\other.exe\"");
    EnableAutostart();
    const std::wstring program = wideFromPath(pathFromWide(NorvAPI::GetAppPath()) / "kestrow.exe");
    EXPECT_EQ(runValue(L"Kestrow"), L"\"" + program + L"\"");
    // Written again, it stays the one value.
    EnableAutostart();
    EXPECT_EQ(runValue(L"Kestrow"), L"\"" + program + L"\"");

    DisableAutostart();
    EXPECT_EQ(runValue(L"Kestrow"), std::nullopt);
    EXPECT_EQ(runValue(L"KestrowTestNeighbour"), L"\"C:\\other.exe\"");
    // Nothing to remove is no failure and changes nothing.
    DisableAutostart();
    EXPECT_EQ(runValue(L"KestrowTestNeighbour"), L"\"C:\\other.exe\"");
}

TEST(AutostartWindowsValue, EachBrandedLauncherHasItsOwnValueAndPathsStayWhole) {
    EXPECT_EQ(AutostartEntryName(L"kestrow"), "Kestrow");
    EXPECT_EQ(AutostartEntryName(L"com.example.game"), "com.example.game");
    // A name made of dots and a path separator is not taken as a product id, so the default name
    // is kept.
    EXPECT_EQ(AutostartEntryName(L"..\\Run"), "Kestrow");
    EXPECT_EQ(AutostartExecValue("C:\\Program Files\\中文\\kestrow.exe"),
              "\"C:\\Program Files\\中文\\kestrow.exe\"");
}

}  // namespace
