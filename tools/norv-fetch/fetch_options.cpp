#include "fetch_options.h"

#include <map>

namespace norvfetch {

FetchOptions parseFetchOptions(const std::vector<std::string>& arguments, std::string& error) {
    FetchOptions options;
    const std::map<std::string, std::string*> valued = {{"--request", &options.requestUrl},
                                                        {"--pid", &options.pid},
                                                        {"--package", &options.packageFile},
                                                        {"--base", &options.baseUrl},
                                                        {"--out", &options.out},
                                                        {"--public-key", &options.publicKey}};
    error.clear();
    for (size_t i = 0; i < arguments.size(); ++i) {
        const auto option = valued.find(arguments[i]);
        if (option == valued.end()) {
            error = "unknown argument " + arguments[i];
            return options;
        }
        if (i + 1 == arguments.size() || arguments[i + 1].empty()) {
            error = arguments[i] + " needs a value";
            return options;
        }
        *option->second = arguments[++i];
    }
    const bool request = !options.requestUrl.empty() || !options.pid.empty();
    const bool description = !options.packageFile.empty() || !options.baseUrl.empty();
    if (request == description)
        error = "give either --request and --pid, or --package and --base";
    else if (request && (options.requestUrl.empty() || options.pid.empty()))
        error = "--request and --pid go together";
    else if (description && (options.packageFile.empty() || options.baseUrl.empty()))
        error = "--package and --base go together";
    else if (options.out.empty())
        error = "--out is missing";
    return options;
}

std::string fetchUsage() {
    return "usage: norv-fetch --request URL --pid ID --out DIR [--public-key BASE64]\n"
           "       norv-fetch --package FILE --base URL --out DIR [--public-key BASE64]\n"
           "Downloads the package's parts, joins, checks and extracts them into\n"
           "DIR/<archive name up to its first dot>. With --public-key, only a package\n"
           "signed by its publisher with that key, and not expired, is fetched.\n"
           "Exit status 0 on success, 1 on a failure (its text on standard error),\n"
           "2 on a usage error, 130 when interrupted (range files are kept; running\n"
           "it again resumes).\n";
}

}  // namespace norvfetch
