// A line per answered request, appended to a file: when, from where, what,
// the Range asked for, the status and the body bytes actually sent. Lets a
// publisher (or a test) see which bytes of which part were fetched.
//   2024-05-01T12:00:00.123Z 127.0.0.1 GET /parts/7/pkg.zip.part1 206 bytes=1048576
//   range=bytes=0-1048575
#pragma once

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>

namespace kestrow::server {

struct AccessEntry {
    std::string peer;
    std::string method;
    std::string target;  // as sent, percent-encoding and query included
    std::string range;   // the Range header; empty when none was sent
    int status = 0;
    uint64_t bytes = 0;
};

// Any thread; lines never interleave.
class AccessLog {
  public:
    // Opens the file for appending, creating it when missing. Throws
    // CommandError when that fails.
    explicit AccessLog(const std::filesystem::path& file);

    // Appends the line and flushes it; a failed write is not reported.
    void write(const AccessEntry& entry);

  private:
    struct Close {
        void operator()(std::FILE* file) const { std::fclose(file); }
    };

    std::mutex lock;
    std::unique_ptr<std::FILE, Close> file;
};

}  // namespace kestrow::server
