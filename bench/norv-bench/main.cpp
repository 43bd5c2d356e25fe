// norv-bench: the engine's pieces as the benchmark driver (bench/run) times
// them. Not a product program: it links the engine's internals, and its
// --uncapped switch lifts the per-range speed cap that the product keeps.
//
//   norv-bench [--uncapped] fetch <norv-fetch arguments>
//   norv-bench [--uncapped] missions --package FILE --base URL --out DIR
//   norv-bench stages --package FILE --base URL --out DIR [--range-cap BYTES]
//   norv-bench join ARCHIVE PART...
//   norv-bench extract ARCHIVE FOLDER
//   norv-bench make-rar ARCHIVE FILE...
//   norv-bench stop --package FILE --base URL --out DIR --at queue:STAGE|mission:STAGE ...
#include <cstdio>
#include <string>
#include <vector>

#include "core/engine_timing.h"
#include "disk_work.h"
#include "fetch_command.h"
#include "fetch_options.h"
#include "mission_run.h"
#include "package_source.h"
#include "stage_times.h"
#include "stop_latency.h"
#include "wide_text.h"

namespace {

int usage() {
    std::fprintf(
        stderr,
        "usage: norv-bench [--uncapped] fetch <norv-fetch arguments>\n"
        "       norv-bench [--uncapped] missions --package FILE --base URL --out DIR\n"
        "       norv-bench stages --package FILE --base URL --out DIR "
        "[--range-cap BYTES]\n"
        "       norv-bench join ARCHIVE PART...\n"
        "       norv-bench extract ARCHIVE FOLDER\n"
        "       norv-bench make-rar ARCHIVE FILE...\n"
        "       norv-bench stop --package FILE --base URL --out DIR --at WHOSE:STAGE ...\n");
    return 2;
}

int missions(const std::vector<std::string>& arguments) {
    std::string error;
    const norvfetch::FetchOptions options = norvfetch::parseFetchOptions(arguments, error);
    if (error.empty() && options.fromRequest()) error = "missions read a package file";
    if (!error.empty()) {
        std::fprintf(stderr, "norv-bench: %s\n", error.c_str());
        return 2;
    }
    const NorvPackageReply plan = norvfetch::readPackageFile(
        norvfetch::wideOf(options.packageFile), norvfetch::wideOf(options.baseUrl), error);
    if (error.empty()) norvbench::runMissions(plan, options.out, error);
    if (error.empty()) return 0;
    std::fprintf(stderr, "norv-bench: %s\n", error.c_str());
    return 1;
}

}  // namespace

int main(int argc, char** argv) {
    std::vector<std::string> arguments(argv + 1, argv + argc);
    if (!arguments.empty() && arguments.front() == "--uncapped") {
        // libcurl reads 0 as "no limit".
        norv::engineTiming().rangeSpeedCap = 0;
        arguments.erase(arguments.begin());
    }
    if (arguments.empty()) return usage();
    const std::string command = arguments.front();
    const std::vector<std::string> rest(arguments.begin() + 1, arguments.end());
    if (command == "fetch") return norvfetch::fetchCommand(rest);
    if (command == "missions") return missions(rest);
    if (command == "stages") return norvbench::stageTimes(rest);
    if (command == "stop") return norvbench::stopLatency(rest);
    if (command == "join" && rest.size() >= 2)
        return norvbench::joinAndDigest(rest[0], {rest.begin() + 1, rest.end()}) ? 0 : 1;
    if (command == "extract" && rest.size() == 2)
        return norvbench::extractArchive(rest[0], rest[1]) ? 0 : 1;
    if (command == "make-rar" && rest.size() >= 2)
        return norvbench::makeStoredRar(rest[0], {rest.begin() + 1, rest.end()}) ? 0 : 1;
    return usage();
}
