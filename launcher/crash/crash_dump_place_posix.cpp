/*
 * Picks the dump path on POSIX. It is the bare name when access() finds the current folder
 * writable, otherwise the state folder, which is created on the way.
 */
#include <unistd.h>

#include <filesystem>

#include "crash/crash_dump_place.h"
#include "norvcore/norv_user_places.h"
#include "platform/utf8_text.h"

std::string CrashDumpPath() {
    constexpr char kDumpFile[] = "DumpFile.dmp";
    if (::access(".", W_OK) == 0) return kDumpFile;
    const std::string folder = utf8FromWide(NorvUserPlaces::StateFolder());
    if (folder.empty()) return kDumpFile;
    std::error_code error;
    std::filesystem::create_directories(folder, error);
    return folder + "/" + kDumpFile;
}
