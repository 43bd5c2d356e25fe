// Packages and running servers for the kestrow-server tests.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>

#include "cli/serve_command.h"
#include "package/package_description.h"

namespace servertest {

// A product folder with an executable setup.exe, a data file of `dataSize`
// pattern bytes in a subfolder, a file with a Chinese name and an empty
// folder.
void makeProductFolder(const std::filesystem::path& folder, size_t dataSize = 200000);

// Packs a product folder made by makeProductFolder below `root` as package
// `pid` into "<root>/packages/<pid>" and returns its description; with a
// private key file, signed with it.
kestrow::server::PackageDescription packSample(const std::filesystem::path& root,
                                               const std::string& pid, uint64_t partSize,
                                               const std::string& name = "Demo",
                                               const std::filesystem::path& signKey = {});

// A server on 127.0.0.1 with an ephemeral port over "<root>/packages",
// recording into "<root>/reports.db"; `throttle` as --throttle.
class RunningServer {
  public:
    explicit RunningServer(const std::filesystem::path& root, std::string partsBase = {},
                           bool accessLog = false, uint64_t throttle = 0);

    std::string url(const std::string& path) const { return session->baseUrl() + path; }
    std::wstring wideUrl(const std::string& path) const;
    int port() const { return session->port(); }
    std::filesystem::path database() const { return options.database; }
    std::filesystem::path accessLog() const { return *options.accessLog; }
    void stop() { session->stop(); }

  private:
    kestrow::server::ServeOptions options;
    std::unique_ptr<kestrow::server::ServeSession> session;
};

}  // namespace servertest
