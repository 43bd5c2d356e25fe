/*
 * Runs norv-fetch end to end. It makes the StopRequest before any other step, parses the options,
 * then gets the package plan either from the server or from a description file. When a public key
 * was given, it checks the signature. runFetch then drives the download while ProgressLines
 * reports on standard output. Problems before the download go to standard error, with status 2 for
 * usage and 1 otherwise.
 */
#include "fetch_command.h"

#include <cstdio>
#include <string>
#include <vector>

#include "fetch_options.h"
#include "fetch_run.h"
#include "package_source.h"
#include "progress_lines.h"
#include "stop_request.h"
#include "wide_text.h"

namespace norvfetch {

int fetchCommand(const std::vector<std::string>& arguments) {
    const StopRequest stopRequest;

    std::string error;
    const FetchOptions options = parseFetchOptions(arguments, error);
    if (!error.empty()) {
        std::fprintf(stderr, "norv-fetch: %s\n%s", error.c_str(), fetchUsage().c_str());
        return 2;
    }

    const NorvPackageReply plan =
        options.fromRequest()
            ? requestPackage(wideOf(options.requestUrl), wideOf(options.pid), error)
            : readPackageFile(wideOf(options.packageFile), wideOf(options.baseUrl), error);
    // The signature is checked only when the plan was read without error and a key was given. An
    // empty text from signatureFault means the package is accepted.
    if (error.empty() && !options.publicKey.empty())
        error = signatureFault(plan, wideOf(options.publicKey), wideOf(options.pid),
                               wideOf(options.stateFile));
    if (!error.empty()) {
        std::fprintf(stderr, "norv-fetch: %s\n", error.c_str());
        return 1;
    }

    ProgressLines lines(stdout);
    lines.line("package " + utf8Of(plan.pid) + " " + utf8Of(plan.fname) + " parts " +
               std::to_string(plan.parts.size()) + " " + utf8Of(plan.pname));
    NorvSpeedLimits limits;
    limits.maxSpeed = options.maxSpeed;
    limits.rangeCap = options.rangeCap;
    const FetchResult result = runFetch(
        plan, !options.publicKey.empty(), limits, options.out,
        [&stopRequest] { return stopRequest.pending(); }, lines, options.baseArchive);
    switch (result.outcome) {
        case FetchOutcome::Extracted:
            // The reused and fetched byte counts are printed only for an update from a base
            // archive.
            if (!options.baseArchive.empty())
                lines.line("update reused " + std::to_string(result.bytesReused) + " bytes, fetched " +
                           std::to_string(result.bytesFetched) + " bytes");
            lines.line("extracted " + result.folder);
            return 0;
        case FetchOutcome::Interrupted:
            std::fprintf(stderr, "norv-fetch: interrupted; run again to resume\n");
            // 130 is the shell's usual status for a process ended by SIGINT, and it is used here
            // for either stop signal.
            return 130;
        case FetchOutcome::Failed:
            break;
    }
    std::fprintf(stderr, "norv-fetch: failed: %s\n", result.failure.c_str());
    return 1;
}

}  // namespace norvfetch
