// The two system calls behind ExclusiveFileLock, one file per system; the
// waiting and the messages are shared (file_lock.cpp).
#pragma once

#include <filesystem>
#include <string>

namespace norv::files {

// Opens or creates the lock file for reading and writing (a new one only for
// its owner; no link or reparse point at the path followed, never inherited).
// The descriptor, or -1 with the system's reason in `error`.
int openLockFile(const std::filesystem::path& file, std::string& error);

enum class LockAttempt { Locked, Busy, Refused };

// One try for the exclusive lock without waiting: Busy while another process
// holds it, Refused (with the system's reason in `error`) when the file
// system cannot lock at all.
LockAttempt tryLockOnce(int descriptor, std::string& error);

}  // namespace norv::files
