#include "platform/accelerator_keys.h"

wchar_t asciiLower(wchar_t c) { return (c >= L'A' && c <= L'Z') ? c - L'A' + L'a' : c; }

Accelerators chooseAccelerators(const std::vector<Control*>& pressables,
                                const std::wstring& reserved) {
    Accelerators keysOf;
    std::wstring taken = reserved;
    auto take = [&](Control* control, wchar_t key) {
        keysOf[control] = key;
        taken.push_back(key);
    };
    for (Control* control : pressables) {
        for (wchar_t c : control->caption()) {
            const wchar_t lower = asciiLower(c);
            const bool usable =
                (lower >= L'a' && lower <= L'z') || (lower >= L'0' && lower <= L'9');
            if (usable && taken.find(lower) == std::wstring::npos) {
                take(control, lower);
                break;
            }
        }
        for (wchar_t digit = L'1'; digit <= L'9' && !keysOf.count(control); ++digit) {
            if (taken.find(digit) == std::wstring::npos) {
                take(control, digit);
            }
        }
    }
    return keysOf;
}
