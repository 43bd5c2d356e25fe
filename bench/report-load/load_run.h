// N simulated launchers, C at a time, each posting its install's reports
// one after another on a new connection per post, as the launcher does;
// servers taken in turn by launcher. Bounded in launchers and in time; the
// addresses must be on loopback.
#pragma once

#include <chrono>
#include <map>
#include <string>
#include <vector>

namespace reportload {

struct LoadPlan {
    std::vector<std::string> servers;  // "http://127.0.0.1:PORT"
    std::string pid;                   // the product id every report carries
    int launchers = 1000;
    int concurrency = 32;
    int parts = 3;
    std::chrono::seconds timeLimit{60};
};

struct LoadResult {
    int launchersRun = 0;
    size_t posted = 0;
    size_t accepted = 0;                     // answered 200 "ok"
    std::map<std::string, size_t> failures;  // what the others got, by kind
    double seconds = 0;
    std::vector<double> answerMilliseconds;  // of every post, sorted
    // "<pc> <identity>" of every accepted report.
    std::vector<std::string> acceptedReports;
};

LoadResult runLoad(const LoadPlan& plan);

}  // namespace reportload
