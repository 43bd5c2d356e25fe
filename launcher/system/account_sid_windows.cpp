/*
 * Reads the current process token's user and default owner, copies each identifier into a byte
 * vector of its own so it outlives the token buffer, turns identifiers into text and tells whether
 * one belongs to the machine's administration. Each token read opens and closes the token itself;
 * nothing is shared between calls.
 */
#include <windows.h>
// After windows.h, which it needs.
#include <sddl.h>

#include <cstring>

#include "system/account_sid_windows.h"

namespace {

// NT SERVICE\TrustedInstaller, which owns the system's own files.
constexpr wchar_t kTrustedInstaller[] =
    L"S-1-5-80-956008885-3418522649-1831038044-1853292631-2271478464";

// Empty for a null or invalid identifier; otherwise a vector sized by GetLengthSid receives the
// copy, so the result never points into the token buffer.
SidBytes copyOf(PSID sid) {
    if (sid == nullptr || !IsValidSid(sid)) return {};
    SidBytes bytes(GetLengthSid(sid));
    CopySid(static_cast<DWORD>(bytes.size()), bytes.data(), sid);
    return bytes;
}

// One piece of this process's token; empty when it cannot be read.
std::vector<unsigned char> tokenInformation(TOKEN_INFORMATION_CLASS kind) {
    HANDLE token = nullptr;
    if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token)) return {};
    DWORD size = 0;
    // This first call only learns the size needed; its failure is expected, and a size of 0 leaves
    // the result empty.
    GetTokenInformation(token, kind, nullptr, 0, &size);
    std::vector<unsigned char> information(size);
    if (size == 0 || !GetTokenInformation(token, kind, information.data(), size, &size))
        information.clear();
    CloseHandle(token);
    return information;
}

}  // namespace

SidBytes CurrentUserSid() {
    const auto information = tokenInformation(TokenUser);
    if (information.empty()) return {};
    return copyOf(reinterpret_cast<const TOKEN_USER*>(information.data())->User.Sid);
}

SidBytes CurrentDefaultOwner() {
    const auto information = tokenInformation(TokenOwner);
    if (information.empty()) return {};
    return copyOf(reinterpret_cast<const TOKEN_OWNER*>(information.data())->Owner);
}

std::wstring SidText(const SidBytes& sid) {
    wchar_t* text = nullptr;
    // ConvertSidToStringSidW allocates the text itself, so it is copied into a std::wstring and
    // released with LocalFree.
    if (sid.empty() || !ConvertSidToStringSidW(const_cast<unsigned char*>(sid.data()), &text))
        return {};
    std::wstring result = text;
    LocalFree(text);
    return result;
}

bool IsAdministration(PSID sid) {
    if (sid == nullptr || !IsValidSid(sid)) return false;
    if (IsWellKnownSid(sid, WinBuiltinAdministratorsSid) || IsWellKnownSid(sid, WinLocalSystemSid))
        return true;
    // The TrustedInstaller identifier is compared through its text form, made from a copy of the
    // identifier.
    return SidText(copyOf(sid)) == kTrustedInstaller;
}
