// A stand-in for a product's setup.exe in the Windows end-to-end tests: it
// writes the arguments it was started with, one a line in UTF-8, into the
// file that KESTROW_TEST_SETUP_RECORD names, then says that it ran.
#include <windows.h>

#include <cstdio>
#include <string>

namespace {

std::string utf8Of(const wchar_t* text) {
    const int size = WideCharToMultiByte(CP_UTF8, 0, text, -1, nullptr, 0, nullptr, nullptr);
    if (size <= 1) return {};
    std::string converted(static_cast<size_t>(size), '\0');
    WideCharToMultiByte(CP_UTF8, 0, text, -1, converted.data(), size, nullptr, nullptr);
    converted.pop_back();
    return converted;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
    std::wstring record(32768, L'\0');
    const DWORD length = GetEnvironmentVariableW(L"KESTROW_TEST_SETUP_RECORD", record.data(),
                                                 static_cast<DWORD>(record.size()));
    if (length == 0 || length >= record.size()) return 2;
    record.resize(length);
    std::string text;
    for (int i = 1; i < argc; ++i) text += utf8Of(argv[i]) + "\n";
    FILE* out = _wfopen(record.c_str(), L"wb");
    if (out == nullptr) return 3;
    const bool written = std::fwrite(text.data(), 1, text.size(), out) == text.size();
    if (std::fclose(out) != 0 || !written) return 4;
    std::puts("demo setup ran");
    return 0;
}
