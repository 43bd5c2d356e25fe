/*
 * Folds away separators and letter case, so "Max-Speed" becomes "maxspeed" before comparing.
 */
#include "settings/element_name.h"

#include <cwctype>

bool LooksLikeElement(const std::wstring& written, const std::wstring& meant) {
    std::wstring folded;
    for (const wchar_t c : written)
        if (c != L'_' && c != L'-' && c != L'.' && c != L':')
            folded += static_cast<wchar_t>(std::towlower(static_cast<wint_t>(c)));
    return folded == meant;
}
