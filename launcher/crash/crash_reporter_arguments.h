// The command line of the crash reporter role. After a crash the crash handler
// starts the program again as
//   <program> --kestrow-crash-reporter <dump file> <pid> <entry> <language>
// (the values as UTF-8, each one argument, empty ones included), and that
// process shows the message and posts the dump. Nothing else passes this
// option; an ordinary start of the program never has it. Any thread.
#pragma once

#include <optional>
#include <string>
#include <vector>

inline constexpr char kCrashReporterRole[] = "--kestrow-crash-reporter";

// What the crashed process hands to its reporter: where the dump lies and the
// settings that the report needs.
struct CrashReporterArguments {
    std::string dumpFile;  // a path as the system takes it
    std::wstring pid;
    std::wstring entry;
    std::wstring language;
};

// The arguments after the program name, the role option first.
std::vector<std::string> CrashReporterCommandLine(const CrashReporterArguments& arguments);

// The reporter's arguments when `argv` (argv[0] being the program) is exactly
// such a command line; nothing for any other command line.
std::optional<CrashReporterArguments> ParseCrashReporterArguments(int argc,
                                                                  const char* const* argv);
