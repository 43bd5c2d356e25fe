/*
 * Runs the load with a pool of worker threads that take launcher numbers from a shared atomic
 * counter; each launcher posts its planned reports one at a time. Each worker keeps its answer
 * times, accepted identities and failure kinds in locals. It merges them into the shared result
 * under a mutex only once it runs out of launchers, so the posting loop takes no lock. After every
 * worker joins, the elapsed time is taken and the answer times are sorted for percentiles.
 */
#include "load_run.h"

#include <httplib.h>

#include <algorithm>
#include <atomic>
#include <mutex>
#include <thread>

#include "http/form_encoding.h"
#include "install_reports.h"

namespace reportload {

namespace {

using Clock = std::chrono::steady_clock;

// The parts of "http://host:port".
struct Address {
    std::string host;
    int port = 80;
};

Address addressOf(const std::string& url) {
    const std::string rest = url.substr(url.find("://") + 3);
    const size_t colon = rest.rfind(':');
    return {rest.substr(0, colon), std::stoi(rest.substr(colon + 1))};
}

// Builds the url-encoded /log body; only pc and msg are percent-encoded, the other values are
// fixed or numeric, and msg is left out when empty.
std::string form(const std::string& pid, const std::string& pc, const PlannedReport& report) {
    std::string body =
        "pid=" + pid + "&version=1.0.0.1&event=" + std::to_string(report.event) +
        "&param=" + std::to_string(report.param) + "&param2=" + std::to_string(report.param2) +
        "&logid=1714557600&pc=" + norv::http::percentEncode(pc) + "&mac=0A-1B-2C-3D-4E-5F&debug=0";
    if (!report.msg.empty()) body += "&msg=" + norv::http::percentEncode(report.msg);
    return body;
}

}  // namespace

LoadResult runLoad(const LoadPlan& plan) {
    LoadResult result;
    std::mutex lock;
    std::atomic<int> nextLauncher{0};
    const auto start = Clock::now();
    const auto deadline = start + plan.timeLimit;
    // One 4096-byte dump, built once and only read by every worker, is the file of each crash
    // report.
    const std::string dump(4096, 'd');

    std::vector<std::thread> workers;
    for (int w = 0; w < plan.concurrency; ++w)
        workers.emplace_back([&] {
            std::vector<double> answers;
            std::vector<std::string> accepted;
            std::map<std::string, size_t> failures;
            int launchers = 0;
            // Each number goes to exactly one worker. The deadline is checked only before a
            // launcher begins, so a launcher already under way posts all of its reports even past
            // the time limit.
            for (int number;
                 (number = nextLauncher++) < plan.launchers && Clock::now() < deadline;) {
                ++launchers;
                // Servers are taken in turn by launcher number: with two servers, launcher 5 posts
                // everything to servers[1].
                const Address server =
                    addressOf(plan.servers[static_cast<size_t>(number) % plan.servers.size()]);
                const std::string pc = "load-" + std::to_string(number);
                for (const PlannedReport& report : installReports(number, plan.parts)) {
                    // A new client with keep-alive off for every post, so each report opens its
                    // own connection.
                    httplib::Client client(server.host, server.port);
                    client.set_keep_alive(false);
                    client.set_connection_timeout(std::chrono::seconds(30));
                    client.set_read_timeout(std::chrono::seconds(30));
                    const auto sent = Clock::now();
                    httplib::Result answer =
                        report.crash
                            ? client.Post(
                                  "/send_crash_report",
                                  httplib::MultipartFormDataItems{
                                      {"pid", plan.pid, "", ""},
                                      {"pc", pc, "", ""},
                                      {"mac", "0A-1B-2C-3D-4E-5F", "", ""},
                                      {"version", "1.0.0.1", "", ""},
                                      {"file", dump, "DumpFile.dmp", "application/octet-stream"}})
                            : client.Post("/log", form(plan.pid, pc, report),
                                          "application/x-www-form-urlencoded");
                    // Timed whatever the outcome, so answerMilliseconds holds one entry per post,
                    // failed ones included.
                    answers.push_back(
                        std::chrono::duration<double, std::milli>(Clock::now() - sent).count());
                    // Only status 200 with the exact body "ok\n" counts as accepted; anything else
                    // is tallied by kind, e.g. "status 500" or httplib's name for the connection
                    // error.
                    if (answer && answer->status == 200 && answer->body == "ok\n")
                        accepted.push_back(pc + " " + report.identity());
                    else
                        ++failures[answer ? "status " + std::to_string(answer->status)
                                          : httplib::to_string(answer.error())];
                }
            }
            // Taken once per worker, after its last launcher, to merge its local tallies.
            std::lock_guard guard(lock);
            result.launchersRun += launchers;
            result.posted += answers.size();
            result.accepted += accepted.size();
            result.answerMilliseconds.insert(result.answerMilliseconds.end(), answers.begin(),
                                             answers.end());
            result.acceptedReports.insert(result.acceptedReports.end(), accepted.begin(),
                                          accepted.end());
            for (const auto& [kind, count] : failures) result.failures[kind] += count;
        });
    for (auto& worker : workers) worker.join();
    result.seconds = std::chrono::duration<double>(Clock::now() - start).count();
    // Sorted so that percentile() in main can index straight into it.
    std::sort(result.answerMilliseconds.begin(), result.answerMilliseconds.end());
    return result;
}

}  // namespace reportload
