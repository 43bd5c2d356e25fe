#include <windows.h>

#include <filesystem>

#include "crash/crash_dump_place.h"
#include "norvcore/norv_user_places.h"
#include "platform/utf8_text.h"

namespace {

constexpr char kDumpFile[] = "DumpFile.dmp";

// Whether this user may make files in the current folder: its access list
// decides, which only an attempt asks truly.
bool currentFolderWritable() {
    HANDLE probe =
        CreateFileW(L"DumpFile.probe", GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                    FILE_ATTRIBUTE_TEMPORARY | FILE_ATTRIBUTE_HIDDEN | FILE_FLAG_DELETE_ON_CLOSE,
                    nullptr);
    if (probe == INVALID_HANDLE_VALUE) return GetLastError() == ERROR_FILE_EXISTS;
    CloseHandle(probe);
    return true;
}

}  // namespace

std::string CrashDumpPath() {
    if (currentFolderWritable()) return kDumpFile;
    const std::wstring folder = NorvUserPlaces::StateFolder();
    if (folder.empty()) return kDumpFile;
    std::error_code error;
    std::filesystem::create_directories(pathFromWide(folder), error);
    return utf8FromWide(wideFromPath(pathFromWide(folder) / kDumpFile));
}
