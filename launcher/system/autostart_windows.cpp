/*
 * Writes and deletes the launcher's value under the current user's Run key, naming it with
 * AutostartEntryName and setting it to the quoted path of kestrow.exe in the program folder.
 */
#include <windows.h>

#include "norvcore/norv_api.h"
#include "norvcore/norv_user_places.h"
#include "platform/utf8_text.h"
#include "system/autostart.h"

namespace {

constexpr wchar_t kRunKey[] = L"Software\\Microsoft\\Windows\\CurrentVersion\\Run";

}  // namespace

std::string AutostartEntryName(const std::wstring& productId) {
    // An unbranded launcher keeps the name it always had.
    if (productId == L"kestrow" || !NorvUserPlaces::IsProductId(productId)) return "Kestrow";
    // Any other valid product id becomes the value name, converted to UTF-8 here and back to wide
    // when written.
    return utf8FromWide(productId);
}

std::string AutostartExecValue(const std::string& program) { return '"' + program + '"'; }

void EnableAutostart() {
    HKEY key = nullptr;
    // Opens the key, or creates it when absent; on failure nothing is written.
    if (RegCreateKeyExW(HKEY_CURRENT_USER, kRunKey, 0, nullptr, 0, KEY_SET_VALUE, nullptr, &key,
                        nullptr) != ERROR_SUCCESS)
        return;
    const std::wstring program =
        wideFromPath(pathFromWide(NorvAPI::GetAppPath()) / "kestrow.exe");
    const std::wstring value = wideFromUtf8(AutostartExecValue(utf8FromWide(program)));
    const std::wstring name = wideFromUtf8(AutostartEntryName(NorvUserPlaces::ProductId()));
    // The byte count includes the terminating NUL that REG_SZ data carries: a value of 10
    // characters is (10 + 1) * 2 = 22 bytes.
    RegSetValueExW(key, name.c_str(), 0, REG_SZ, reinterpret_cast<const BYTE*>(value.c_str()),
                   static_cast<DWORD>((value.size() + 1) * sizeof(wchar_t)));
    RegCloseKey(key);
}

void DisableAutostart() {
    HKEY key = nullptr;
    // Opened, not created: without a Run key there is no value to delete.
    if (RegOpenKeyExW(HKEY_CURRENT_USER, kRunKey, 0, KEY_SET_VALUE, &key) != ERROR_SUCCESS) return;
    const std::wstring name = wideFromUtf8(AutostartEntryName(NorvUserPlaces::ProductId()));
    RegDeleteValueW(key, name.c_str());
    RegCloseKey(key);
}
