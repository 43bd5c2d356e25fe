/*
 * Tells Wine from Windows by an export that only Wine's ntdll.dll has.
 */
#include <windows.h>

#include "wine_skip.h"

bool RunningUnderWine() {
    const HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
    return ntdll != nullptr && GetProcAddress(ntdll, "wine_get_version") != nullptr;
}
