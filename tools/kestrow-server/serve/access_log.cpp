#include "serve/access_log.h"

#include <cerrno>
#include <chrono>
#include <cstring>
#include <ctime>

#include "cli/command_error.h"

namespace kestrow::server {

namespace {

std::string utcNow() {
    using namespace std::chrono;
    const auto now = system_clock::now();
    const std::time_t seconds = system_clock::to_time_t(now);
    const auto milliseconds =
        duration_cast<std::chrono::milliseconds>(now.time_since_epoch()) % 1000;
    std::tm utc{};
    gmtime_r(&seconds, &utc);
    char text[32];
    const size_t length = std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%S", &utc);
    char fraction[8];
    std::snprintf(fraction, sizeof fraction, ".%03dZ", static_cast<int>(milliseconds.count()));
    return std::string(text, length) + fraction;
}

}  // namespace

AccessLog::AccessLog(const std::filesystem::path& path) : file(std::fopen(path.c_str(), "a")) {
    if (!file)
        throw CommandError("cannot open the access log " + path.string() + ": " +
                           std::strerror(errno));
}

void AccessLog::write(const AccessEntry& entry) {
    const std::string line = utcNow() + " " + entry.peer + " " + entry.method + " " + entry.target +
                             " " + std::to_string(entry.status) +
                             " bytes=" + std::to_string(entry.bytes) +
                             (entry.range.empty() ? "" : " range=" + entry.range) + "\n";
    std::lock_guard guard(lock);
    std::fputs(line.c_str(), file.get());
    std::fflush(file.get());
}

}  // namespace kestrow::server
