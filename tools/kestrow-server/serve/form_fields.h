// The fields of a request: its query and its url-encoded form body, as
// launchers send them, decoded ("%XX" and "+" as a space).
#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>

namespace kestrow::server {

class FormFields {
  public:
    // Adds the fields of "a=1&b=2" text; a field already there keeps its
    // first value.
    void addEncoded(std::string_view text);
    // Adds one field as it is; a field already there keeps its first value.
    void add(std::string name, std::string value);

    // The field's value; none when the request did not carry it.
    std::optional<std::string> get(const std::string& name) const;

  private:
    std::map<std::string, std::string, std::less<>> fields;
};

// "%XX" decoded, and "+" as a space when `plusIsSpace`; a "%" without two
// hex digits stays as it is.
std::string percentDecoded(std::string_view text, bool plusIsSpace);

}  // namespace kestrow::server
