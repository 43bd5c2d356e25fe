// report-load: simulated launchers posting their installs' reports to one or
// more kestrow-servers on loopback, then the count check against the store.
//
//   report-load --servers http://127.0.0.1:8080[,http://127.0.0.1:8081]
//               [--launchers 1000] [--concurrency 32] [--seconds 60] [--parts 3]
//               [--pid ID] [--db FILE | --reports postgresql://...]
//
// Prints one "name: value" line per figure. With a store, exits with 1 when
// an accepted report is missing from it, stored twice, or one is there that
// was not accepted.
#include <cstdio>
#include <iostream>
#include <random>
#include <sstream>

#include "cli/report_store_option.h"
#include "command/command_error.h"
#include "command/command_options.h"
#include "count_check.h"
#include "load_run.h"

namespace {

using kestrow::server::UsageError;

// Every comma-separated piece must start with one of the three loopback prefixes. An empty piece,
// as in "a,,b", fails that check, and an empty list yields no pieces and fails the emptiness
// check.
std::vector<std::string> loopbackServers(const std::string& list) {
    std::vector<std::string> servers;
    std::istringstream words(list);
    for (std::string url; std::getline(words, url, ',');) {
        if (!url.starts_with("http://127.0.0.1:") && !url.starts_with("http://[::1]:") &&
            !url.starts_with("http://localhost:"))
            throw UsageError("--servers takes http://127.0.0.1:PORT addresses only: " + url);
        servers.push_back(url);
    }
    if (servers.empty()) throw UsageError("--servers names no server");
    return servers;
}

// An absent option gives the fallback. atoi reads non-numeric text as 0, so "abc" is rejected just
// like "0", while "12x" is read as 12.
int positive(const std::optional<std::string>& text, int fallback, const char* name) {
    if (!text) return fallback;
    const int value = std::atoi(text->c_str());
    if (value <= 0) throw UsageError(std::string("--") + name + " must be above 0");
    return value;
}

// "load-" plus 8 hex digits from the system's random source, so runs without --pid each tag their
// reports with their own pid.
std::string randomPid() {
    std::random_device device;
    char text[24];
    std::snprintf(text, sizeof text, "load-%08x", device());
    return text;
}

double percentile(const std::vector<double>& sorted, double fraction) {
    if (sorted.empty()) return 0;
    const size_t at = static_cast<size_t>(fraction * static_cast<double>(sorted.size() - 1) + 0.5);
    return sorted[at];
}

}  // namespace

int main(int argc, char** argv) {
    using namespace reportload;
    try {
        const kestrow::server::CommandOptions given(
            std::vector<std::string>(argv + 1, argv + argc),
            {"servers", "launchers", "concurrency", "seconds", "parts", "pid",
             kestrow::server::kDatabaseOption, kestrow::server::kReportsOption});
        LoadPlan plan;
        plan.servers = loopbackServers(given.required("servers"));
        plan.launchers = positive(given.value("launchers"), plan.launchers, "launchers");
        plan.concurrency = positive(given.value("concurrency"), plan.concurrency, "concurrency");
        // The fallback of 60 matches LoadPlan's default time limit.
        plan.timeLimit = std::chrono::seconds(positive(given.value("seconds"), 60, "seconds"));
        plan.parts = positive(given.value("parts"), plan.parts, "parts");
        plan.pid = given.value("pid").value_or(randomPid());
        // The count check runs only when a store is named by either option.
        const bool check = given.value(kestrow::server::kDatabaseOption) ||
                           given.value(kestrow::server::kReportsOption);

        const LoadResult result = runLoad(plan);
        std::printf("pid: %s\n", plan.pid.c_str());
        std::printf("launchers: %d of %d\n", result.launchersRun, plan.launchers);
        std::printf("posted: %zu\naccepted: %zu\n", result.posted, result.accepted);
        for (const auto& [kind, count] : result.failures)
            std::printf("failed (%s): %zu\n", kind.c_str(), count);
        std::printf("seconds: %.2f\n", result.seconds);
        // Counts only accepted reports, so failed posts lower the rate.
        std::printf("reports per second: %.0f\n",
                    static_cast<double>(result.accepted) / result.seconds);
        std::printf("answer ms p50: %.2f\nanswer ms p99: %.2f\nanswer ms max: %.2f\n",
                    percentile(result.answerMilliseconds, 0.5),
                    percentile(result.answerMilliseconds, 0.99),
                    result.answerMilliseconds.empty() ? 0 : result.answerMilliseconds.back());
        // Exit codes: 0 with no check or a passing one, 1 for a failed check or any other
        // exception, 2 for a usage error.
        if (!check) return 0;
        // Compares the accepted "<pc> <identity>" list with what the store holds under this run's
        // pid.
        const CountCheck counts = checkCounts(kestrow::server::reportStoreLocation(given), plan.pid,
                                              result.acceptedReports, std::chrono::seconds(60));
        std::printf("stored: %zu\nmissing: %zu\nstored twice: %zu\nnot accepted but stored: %zu\n",
                    counts.stored, counts.missing, counts.duplicated, counts.unexpected);
        std::printf("count check: %s\n", counts.passed() ? "passed" : "FAILED");
        return counts.passed() ? 0 : 1;
    } catch (const UsageError& error) {
        std::cerr << "report-load: " << error.what() << "\n";
        return 2;
    } catch (const std::exception& error) {
        std::cerr << "report-load: " << error.what() << "\n";
        return 1;
    }
}
