// Packages and running servers for the kestrow-server tests.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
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
    // Recording into `reports`, with the options `adjust` sets.
    RunningServer(const std::filesystem::path& root,
                  const kestrow::server::ReportStoreLocation& reports,
                  const std::function<void(kestrow::server::ServeOptions&)>& adjust = {});

    std::string url(const std::string& path) const { return session->baseUrl() + path; }
    std::wstring wideUrl(const std::string& path) const;
    int port() const { return session->port(); }
    std::filesystem::path database() const { return options.reports.target; }
    std::filesystem::path accessLog() const { return *options.accessLog; }
    void stop() { session->stop(); }
    void flushReports() { session->flushReports(); }

  private:
    kestrow::server::ServeOptions options;
    std::unique_ptr<kestrow::server::ServeSession> session;
};

// An event report of product 7 with the launcher's fields, posted as its
// report function does (through the engine's form post); the answer's body.
std::wstring postEvent(const RunningServer& server, int event, int param, int param2,
                       const std::wstring& msg, const std::wstring& logid = L"1714557600",
                       const std::wstring& pc = L"build host");

}  // namespace servertest
