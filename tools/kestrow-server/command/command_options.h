// The "--name value" options of one command.
#pragma once

#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace kestrow::server {

class CommandOptions {
  public:
    // Reads `args` (the words after the command) as "--name value" pairs.
    // `known` lists the accepted names without their dashes, `repeatable`
    // those of them that may be given more than once. Throws UsageError for
    // an unknown name, a name without value, a name not repeatable given
    // twice, or a word that is no option.
    CommandOptions(const std::vector<std::string>& args,
                   const std::set<std::string, std::less<>>& known,
                   const std::set<std::string, std::less<>>& repeatable = {});

    // The value given for the name; none when the option was left out.
    std::optional<std::string> value(std::string_view name) const;
    // Every value given for a repeatable name, in command-line order.
    std::vector<std::string> values(std::string_view name) const;
    // The value given for the name; throws UsageError when it was left out.
    std::string required(std::string_view name) const;

  private:
    std::multimap<std::string, std::string, std::less<>> given;
};

}  // namespace kestrow::server
