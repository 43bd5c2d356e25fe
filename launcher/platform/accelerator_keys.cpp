/*
 * Chooses keyboard accelerators for pressable controls and marks them in captions.
 * chooseAccelerators walks the controls in order, keeping a growing string of taken keys.
 * captionWithMnemonic then finds the chosen key with acceleratorIndex and puts the toolkit's
 * ampersand before it, or appends it in brackets.
 */
#include "platform/accelerator_keys.h"

#include <algorithm>

namespace {

bool usableKey(wchar_t lower) {
    return (lower >= L'a' && lower <= L'z') || (lower >= L'0' && lower <= L'9');
}

// A caption with any ASCII letter or digit uses its own characters. Otherwise it uses its hint, or
// the caption itself, which then yields no letter, so the control falls back to digits.
const std::wstring& lettersFor(const std::wstring& caption, const CaptionKeyHints& hints) {
    const bool hasOwn = std::any_of(caption.begin(), caption.end(),
                                    [](wchar_t c) { return usableKey(asciiLower(c)); });
    if (hasOwn) {
        return caption;
    }
    const auto hint = hints.find(caption);
    return hint == hints.end() ? caption : hint->second;
}

}  // namespace

wchar_t asciiLower(wchar_t c) { return (c >= L'A' && c <= L'Z') ? c - L'A' + L'a' : c; }

wchar_t asciiUpper(wchar_t c) { return (c >= L'a' && c <= L'z') ? c - L'a' + L'A' : c; }

Accelerators chooseAccelerators(const std::vector<Control*>& pressables,
                                const std::wstring& reserved, const CaptionKeyHints& hints) {
    Accelerators keysOf;
    // Reserved keys start out taken, so no control gets them.
    std::wstring taken = reserved;
    auto take = [&](Control* control, wchar_t key) {
        keysOf[control] = key;
        taken.push_back(key);
    };
    for (Control* control : pressables) {
        for (wchar_t c : lettersFor(control->caption(), hints)) {
            const wchar_t lower = asciiLower(c);
            if (usableKey(lower) && taken.find(lower) == std::wstring::npos) {
                take(control, lower);
                break;
            }
        }
        // Runs only when no letter was free, and stops once a key is taken. Example: reserved "x",
        // captions "Exit" then "Extract": Exit takes e, and Extract skips e and x and takes t.
        for (wchar_t digit = L'1'; digit <= L'9' && !keysOf.count(control); ++digit) {
            if (taken.find(digit) == std::wstring::npos) {
                take(control, digit);
            }
        }
    }
    return keysOf;
}

size_t acceleratorIndex(const std::wstring& caption, wchar_t key) {
    for (size_t i = 0; i < caption.size(); ++i) {
        if (asciiLower(caption[i]) == key) {
            return i;
        }
    }
    return std::wstring::npos;
}

std::wstring captionWithMnemonic(const std::wstring& caption, wchar_t key) {
    // Key 0 puts the index past the end, so no character is marked and nothing is appended.
    const size_t at = key == 0 ? caption.size() : acceleratorIndex(caption, key);
    std::wstring marked;
    for (size_t i = 0; i < caption.size(); ++i) {
        if (i == at || caption[i] == L'&') {
            marked += L'&';
        }
        marked += caption[i];
    }
    // Example: caption 下载 with key d gives 下载(&D).
    if (at == std::wstring::npos) {
        marked += std::wstring(L"(&") + asciiUpper(key) + L")";
    }
    return marked;
}
