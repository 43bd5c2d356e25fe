/*
 * Finds the running executable's own path, loads its version resource and formats the fixed
 * block's product version as four dot-separated numbers; empty when any step fails.
 */
#include <windows.h>

#include <cwchar>
#include <vector>

#include "system/machine_identity.h"

// The product version of the running executable's version resource
// (product_version.rc.in), as the file's properties show it.
std::wstring GetProductVersion() {
    std::wstring program(MAX_PATH, L'\0');
    for (;;) {
        const DWORD length =
            GetModuleFileNameW(nullptr, program.data(), static_cast<DWORD>(program.size()));
        if (length == 0) return {};
        // A length equal to the buffer size means the path was cut short, so the buffer doubles
        // and the call repeats.
        if (length < program.size()) {
            program.resize(length);
            break;
        }
        program.resize(program.size() * 2);
    }
    DWORD ignored = 0;
    const DWORD size = GetFileVersionInfoSizeW(program.c_str(), &ignored);
    if (size == 0) return {};
    std::vector<unsigned char> resource(size);
    if (!GetFileVersionInfoW(program.c_str(), 0, size, resource.data())) return {};
    VS_FIXEDFILEINFO* fixed = nullptr;
    UINT fixedSize = 0;
    // A fixed block shorter than the structure, or without the expected signature, yields an empty
    // version.
    if (!VerQueryValueW(resource.data(), L"\\", reinterpret_cast<void**>(&fixed), &fixedSize) ||
        fixedSize < sizeof *fixed || fixed->dwSignature != 0xFEEF04BD)
        return {};
    wchar_t text[48];
    // Each 32-bit half holds two 16-bit parts, high word first: 0x00010002 gives "1.2".
    std::swprintf(text, std::size(text), L"%u.%u.%u.%u", HIWORD(fixed->dwProductVersionMS),
                  LOWORD(fixed->dwProductVersionMS), HIWORD(fixed->dwProductVersionLS),
                  LOWORD(fixed->dwProductVersionLS));
    return text;
}
