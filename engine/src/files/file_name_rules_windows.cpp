/*
 * Checks one name against the Windows rules. It tests the length in UTF-16 units, then forbidden
 * characters, then a trailing dot or space, and last the reserved device names, which are compared
 * with ASCII case folding only.
 */
#include <algorithm>
#include <array>

#include "files/file_name_rules.h"

namespace norv::files {

namespace {

// The longest name NTFS and the other local file systems take.
constexpr size_t kMaxNameLength = 255;

bool equalsAsciiIgnoringCase(std::wstring_view a, std::wstring_view b) {
    // Only a to z fold, so non-ASCII letters must match exactly.
    const auto upper = [](wchar_t c) { return c >= L'a' && c <= L'z' ? c - L'a' + L'A' : c; };
    return std::ranges::equal(a, b, [&](wchar_t x, wchar_t y) { return upper(x) == upper(y); });
}

// "NUL", "nul.txt", "COM1.tar.gz", "con " all open the device.
bool namesADevice(std::wstring_view name) {
    // Only the part before the first dot counts, with trailing spaces dropped: "con .txt" gives
    // "con".
    const std::wstring_view stem = name.substr(0, name.find(L'.'));
    // A stem of only spaces trims to empty, because find_last_not_of gives npos and npos + 1 wraps
    // to 0.
    const std::wstring_view trimmed = stem.substr(0, stem.find_last_not_of(L' ') + 1);
    static constexpr std::array<std::wstring_view, 4> kPlain = {L"CON", L"PRN", L"AUX", L"NUL"};
    for (const std::wstring_view device : kPlain)
        if (equalsAsciiIgnoringCase(trimmed, device)) return true;
    // COM1..COM9 and LPT1..LPT9, with the superscript digits that Windows
    // takes for them too.
    if (trimmed.size() != 4) return false;
    const std::wstring_view prefix = trimmed.substr(0, 3);
    const wchar_t digit = trimmed[3];
    const bool numbered = (digit >= L'1' && digit <= L'9') || digit == L'\u00B9' ||
                          digit == L'\u00B2' || digit == L'\u00B3';
    return numbered &&
           (equalsAsciiIgnoringCase(prefix, L"COM") || equalsAsciiIgnoringCase(prefix, L"LPT"));
}

}  // namespace

bool isPlainFileName(std::wstring_view name, size_t roomForSuffix) {
    if (name.empty() || name == L"." || name == L".." ||
        name.size() + roomForSuffix > kMaxNameLength)
        return false;
    const bool forbidden = std::ranges::any_of(name, [](wchar_t c) {
        // Codes below 0x20 are the control characters.
        return c < 0x20 || std::wstring_view(L"<>:\"/\\|?*").find(c) != std::wstring_view::npos;
    });
    if (forbidden) return false;
    if (name.back() == L'.' || name.back() == L' ') return false;
    return !namesADevice(name);
}

}  // namespace norv::files
