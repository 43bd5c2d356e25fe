#include "command/command_options.h"

#include "command/command_error.h"

namespace kestrow::server {

CommandOptions::CommandOptions(const std::vector<std::string>& args,
                               const std::set<std::string, std::less<>>& known) {
    for (size_t i = 0; i < args.size(); i += 2) {
        const std::string& word = args[i];
        if (word.rfind("--", 0) != 0) throw UsageError("unexpected argument \"" + word + "\"");
        const std::string name = word.substr(2);
        if (!known.contains(name)) throw UsageError("unknown option " + word);
        if (i + 1 >= args.size()) throw UsageError("option " + word + " needs a value");
        if (!values.emplace(name, args[i + 1]).second)
            throw UsageError("option " + word + " is given twice");
    }
}

std::optional<std::string> CommandOptions::value(std::string_view name) const {
    const auto it = values.find(name);
    if (it == values.end()) return std::nullopt;
    return it->second;
}

std::string CommandOptions::required(std::string_view name) const {
    std::optional<std::string> given = value(name);
    if (!given) throw UsageError("missing option --" + std::string(name));
    return *given;
}

}  // namespace kestrow::server
