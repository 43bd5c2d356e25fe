// The report stores the server tests run on: an SQLite file in the test's
// sandbox, or a database in a PostgreSQL server of the test's own
// (scripts/temporary-postgres), removed when the test ends. Tests that
// record reports run once on each (TEST_P with kBothStores).
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "store/report_store.h"

namespace servertest {

enum class StoreKind { SQLite, PostgreSQL };

inline const auto kBothStores = ::testing::Values(StoreKind::SQLite, StoreKind::PostgreSQL);
std::string storeName(const ::testing::TestParamInfo<StoreKind>& info);

// A PostgreSQL server on a free port of 127.0.0.1. A machine without
// PostgreSQL fails the test (scripts/install-deps installs it).
class TemporaryPostgres {
  public:
    // Throws std::runtime_error when it cannot be made or started.
    TemporaryPostgres();
    ~TemporaryPostgres();
    TemporaryPostgres(const TemporaryPostgres&) = delete;
    TemporaryPostgres& operator=(const TemporaryPostgres&) = delete;

    const std::string& url() const { return serverUrl; }
    // Stops the server (fast shutdown: connections are cut) and starts it
    // again on the same port with the same data.
    void stop();
    void start();

  private:
    std::string folder;
    std::string serverUrl;
};

class TestReportStore {
  public:
    // SQLite: "<sandbox>/reports.db"; PostgreSQL: a new server.
    TestReportStore(StoreKind kind, const std::filesystem::path& sandbox);

    const kestrow::server::ReportStoreLocation& location() const { return where; }
    std::unique_ptr<kestrow::server::ReportStore> open(
        kestrow::server::ReportStore::Access access =
            kestrow::server::ReportStore::Access::Read) const;
    // The words that name the store on kestrow-server's command line.
    std::vector<std::string> commandLine() const;
    // The PostgreSQL server; null for SQLite.
    TemporaryPostgres* postgres() const { return server.get(); }

  private:
    std::unique_ptr<TemporaryPostgres> server;
    kestrow::server::ReportStoreLocation where;
};

}  // namespace servertest
