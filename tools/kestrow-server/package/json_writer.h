// Writes JSON text: objects, arrays, UTF-8 strings and unsigned numbers, with
// the commas and escapes JSON needs.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace kestrow::server {

// Used by one thread; the caller nests begin and end calls correctly and
// puts a key before every value inside an object.
class JsonWriter {
  public:
    JsonWriter& beginObject();
    JsonWriter& endObject();
    JsonWriter& beginArray();
    JsonWriter& endArray();
    JsonWriter& key(std::string_view name);
    // A string value; the text is UTF-8 and is written as it is, but for the
    // quotation mark, the backslash and control characters, which are escaped.
    JsonWriter& value(std::string_view text);
    JsonWriter& value(uint64_t number);

    // The text written so far.
    const std::string& text() const { return out; }

  private:
    // Writes the comma that separates this item from the one before it.
    void beginItem();
    void writeString(std::string_view text);

    std::string out;
    // Per open object or array: whether it has an item yet.
    std::vector<bool> levelHasItem;
    bool valueFollowsKey = false;
};

}  // namespace kestrow::server
