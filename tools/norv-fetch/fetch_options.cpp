/*
 * Turns the argument list into FetchOptions in three passes. First, every argument must be a known
 * option followed by a non-empty value, and a repeated option overwrites the earlier one. Next,
 * the two rates are parsed. Last, the combination of options is checked. Each pass stops at its
 * first problem and leaves one message in `error`, so only one problem is reported per run.
 */
#include "fetch_options.h"

#include <map>
#include <optional>
#include <tuple>

#include "norvcore/norv_speed_limits.h"
#include "wide_text.h"

namespace norvfetch {

FetchOptions parseFetchOptions(const std::vector<std::string>& arguments, std::string& error) {
    FetchOptions options;
    std::string maxSpeed;
    std::string rangeCap;
    // Each option maps to the string it fills. The two rates go to local strings first because
    // their fields are integers.
    const std::map<std::string, std::string*> valued = {{"--request", &options.requestUrl},
                                                        {"--pid", &options.pid},
                                                        {"--package", &options.packageFile},
                                                        {"--base", &options.baseUrl},
                                                        {"--out", &options.out},
                                                        {"--public-key", &options.publicKey},
                                                        {"--state", &options.stateFile},
                                                        {"--max-speed", &maxSpeed},
                                                        {"--range-cap", &rangeCap},
                                                        {"--base-archive", &options.baseArchive}};
    // Cleared up front, so an empty `error` on return means success even if the caller passed in
    // old text.
    error.clear();
    for (size_t i = 0; i < arguments.size(); ++i) {
        const auto option = valued.find(arguments[i]);
        if (option == valued.end()) {
            error = "unknown argument " + arguments[i];
            return options;
        }
        // A missing or empty value is refused, so afterwards an empty field always means the
        // option was absent. For example, "--out" as the last argument gives "--out needs a
        // value".
        if (i + 1 == arguments.size() || arguments[i + 1].empty()) {
            error = arguments[i] + " needs a value";
            return options;
        }
        *option->second = arguments[++i];
    }
    // Both rates are written alike; only the cap per range has a default to fall back on.
    for (const auto& [name, text, rate] :
         {std::tuple{"--max-speed", &maxSpeed, &options.maxSpeed},
          std::tuple{"--range-cap", &rangeCap, &options.rangeCap}}) {
        // An absent rate keeps its field's default: 0 (no limit) for --max-speed and -1 (the
        // engine's cap) for --range-cap.
        if (text->empty()) continue;
        // By the rule the message below states, "500K" is 500 × 1024 = 512000 bytes per second,
        // and "0" means no limit.
        const std::optional<int64_t> parsed = NorvSpeedLimits::ParseRate(wideOf(*text));
        if (!parsed) {
            error = std::string(name) + " " + *text +
                    ": give bytes per second as a whole number, optionally followed by K, M or "
                    "G (1024, 1024^2, 1024^3), at least 1024, or 0 for no limit";
            return options;
        }
        *rate = *parsed;
    }
    const bool request = !options.requestUrl.empty();
    const bool description = !options.packageFile.empty() || !options.baseUrl.empty();
    // The source is decided by which fields are set: a request when --request is given, a
    // description when --package or --base is. Both or neither is refused first. Only the first
    // check that applies is reported, and --out is checked last.
    if (request == description)
        error = "give either --request and --pid, or --package and --base";
    else if (request && options.pid.empty())
        error = "--request and --pid go together";
    else if (description && (options.packageFile.empty() || options.baseUrl.empty()))
        error = "--package and --base go together";
    else if (!options.publicKey.empty() && options.pid.empty())
        error = "--public-key needs --pid: the product the package must be signed for";
    else if (!options.stateFile.empty() && options.publicKey.empty())
        error = "--state goes with --public-key";
    else if (options.out.empty())
        error = "--out is missing";
    // The options are returned even on error, possibly incomplete, so callers must check `error`
    // before using them.
    return options;
}

// fetchCommand prints this text right after the line that names the usage error.
std::string fetchUsage() {
    return "usage: norv-fetch --request URL --pid ID --out DIR [--public-key BASE64 [--state "
           "FILE]]\n"
           "       norv-fetch --package FILE --base URL --out DIR\n"
           "                  [--pid ID --public-key BASE64 [--state FILE]]\n"
           "       either form takes [--max-speed BYTES] [--range-cap BYTES]\n"
           "                  (per second, e.g. 500K or 2M) [--base-archive FILE]\n"
           "Downloads the package's parts, joins, checks and extracts them into\n"
           "DIR/<archive name up to its first dot>. With --public-key, only a package\n"
           "signed by its publisher with that key for product ID, and not expired, is\n"
           "fetched; with --state, FILE keeps the newest signing time accepted, and a\n"
           "package signed before it (an older version) is refused. --max-speed caps\n"
           "the whole download (at least 1024, or 0 for no cap), for a shared line;\n"
           "--range-cap replaces the cap of each parallel range (1M unless given; 0\n"
           "for none), as the publisher's <rangecap> does for the launcher.\n"
           "--base-archive names an earlier version's archive: with the package's\n"
           "chunk index, the chunks it holds are copied (each hashed first) and only\n"
           "the rest is fetched; it is removed once the new archive is whole and\n"
           "checked. The bytes reused and fetched are printed.\n"
           "Exit status 0 on success, 1 on a failure (its text on standard error),\n"
           "2 on a usage error, 130 when interrupted (range files are kept; running\n"
           "it again resumes).\n";
}

}  // namespace norvfetch
