/*
 * Turns the reporter's arguments into a command line and back: the role word, then the dump path,
 * pid, entry and language, with the wide texts carried as UTF-8.
 */
#include "crash/crash_reporter_arguments.h"

#include <string_view>

#include "platform/utf8_text.h"

std::vector<std::string> CrashReporterCommandLine(const CrashReporterArguments& arguments) {
    return {kCrashReporterRole, arguments.dumpFile, utf8FromWide(arguments.pid),
            utf8FromWide(arguments.entry), utf8FromWide(arguments.language)};
}

std::optional<CrashReporterArguments> ParseCrashReporterArguments(int argc,
                                                                  const char* const* argv) {
    // argv[0] is the program, so the five words after it make argc 6. Any other count or first
    // word means this is not the reporter role.
    if (argc != 6 || std::string_view(argv[1]) != kCrashReporterRole) {
        return std::nullopt;
    }
    return CrashReporterArguments{argv[2], wideFromUtf8(argv[3]), wideFromUtf8(argv[4]),
                                  wideFromUtf8(argv[5])};
}
