/*
 * Turns an optional six-byte hardware address into text, or "null" when there is none.
 */
#include "system/machine_identity.h"

#include <cwchar>

std::wstring FormatMacAddress(const std::optional<std::array<uint8_t, 6>>& address) {
    if (!address) return L"null";
    const std::array<uint8_t, 6>& b = *address;
    // Six pairs and five hyphens make 17 characters plus the terminator;
    // {0x00,0x1A,0x2B,0x3C,0x4D,0x5E} gives "00-1A-2B-3C-4D-5E".
    wchar_t text[18];
    std::swprintf(text, std::size(text), L"%02X-%02X-%02X-%02X-%02X-%02X", b[0], b[1], b[2], b[3],
                  b[4], b[5]);
    return text;
}
