/*
 * Reads a command's words as "--name value" pairs into a multimap, checked against the known and
 * repeatable names, which value, values and required then query.
 */
#include "command/command_options.h"

#include "command/command_error.h"

namespace kestrow::server {

CommandOptions::CommandOptions(const std::vector<std::string>& args,
                               const std::set<std::string, std::less<>>& known,
                               const std::set<std::string, std::less<>>& repeatable) {
    // The word after each option is always taken as its value, even when it starts with "--":
    // "--out --pid" sets out to "--pid".
    for (size_t i = 0; i < args.size(); i += 2) {
        const std::string& word = args[i];
        if (word.rfind("--", 0) != 0) throw UsageError("unexpected argument \"" + word + "\"");
        const std::string name = word.substr(2);
        if (!known.contains(name)) throw UsageError("unknown option " + word);
        if (i + 1 >= args.size()) throw UsageError("option " + word + " needs a value");
        // The duplicate test runs before the insert, so the first repeat of a name outside
        // `repeatable` is refused.
        if (given.contains(name) && !repeatable.contains(name))
            throw UsageError("option " + word + " is given twice");
        given.emplace(name, args[i + 1]);
    }
}

std::optional<std::string> CommandOptions::value(std::string_view name) const {
    const auto it = given.find(name);
    if (it == given.end()) return std::nullopt;
    return it->second;
}

std::vector<std::string> CommandOptions::values(std::string_view name) const {
    std::vector<std::string> all;
    // A multimap keeps the values of one key in insertion order, which gives the command-line
    // order.
    const auto [first, last] = given.equal_range(name);
    for (auto it = first; it != last; ++it) all.push_back(it->second);
    return all;
}

std::string CommandOptions::required(std::string_view name) const {
    std::optional<std::string> given = value(name);
    if (!given) throw UsageError("missing option --" + std::string(name));
    return *given;
}

}  // namespace kestrow::server
