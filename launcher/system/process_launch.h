// Starting other programs, for the shell open and the shutdown request. Paths
// and arguments are UTF-8. Any thread.
#pragma once

#include <optional>
#include <string>
#include <vector>

// True when `path` is a regular file that this process may execute (on
// Windows: a .exe or .com file, which the system starts by itself).
bool isExecutableFile(const std::string& path);

// The full path of `program` found along PATH's absolute folders; nothing when
// it is not there. Empty and relative entries are passed over.
std::optional<std::string> findInPath(const std::string& program);

// Starts `commandLine` (the program's path first) in a session of its own with
// its standard streams on /dev/null, and returns without waiting for it: the
// program is nobody's child here, so it needs no reaping. True once the program
// is running; false when it could not be started. With a descriptor of an open
// program file (taken over and closed here), that file is run, named by the
// path: a script's interpreter reads it through the descriptor, which the
// program therefore inherits. On Windows the program is started by its path
// while the descriptor (a C runtime one, opened without write or delete
// sharing) keeps the file from being changed or replaced; a program that asks
// for an administrator's rights is started through the shell, which asks the
// user, and the call returns once the user has answered.
bool startDetached(const std::vector<std::string>& commandLine, int program = -1);

// Runs `commandLine` (the program is looked up along PATH) with its standard
// streams on /dev/null (NUL) and waits for it. Its exit status, or nothing when it
// could not be started or did not exit normally.
std::optional<int> runAndWait(const std::vector<std::string>& commandLine);
