/*
 * Appends one text line per request to a file that stays open for the log's whole life and is
 * closed by the unique_ptr's deleter.
 */
#include "serve/access_log.h"

#include <cerrno>
#include <chrono>
#include <cstring>

#include "command/command_error.h"
#include "store/utc_timestamp.h"

namespace kestrow::server {

AccessLog::AccessLog(const std::filesystem::path& path) : file(std::fopen(path.c_str(), "a")) {
    if (!file)
        throw CommandError("cannot open the access log " + path.string() + ": " +
                           std::strerror(errno));
}

void AccessLog::write(const AccessEntry& entry) {
    const std::string line = utcTimestamp(std::chrono::system_clock::now()) + " " + entry.peer +
                             " " + entry.method + " " + entry.target + " " +
                             std::to_string(entry.status) +
                             " bytes=" + std::to_string(entry.bytes) +
                             (entry.range.empty() ? "" : " range=" + entry.range) + "\n";
    // The line is built before the lock is taken, so only the write and the flush are serialised.
    // Flushing after each line makes it appear in the file at once.
    std::lock_guard guard(lock);
    std::fputs(line.c_str(), file.get());
    std::fflush(file.get());
}

}  // namespace kestrow::server
