/*
 * Builds JSON text into one string as the caller calls begin, end, key and value in document
 * order. A stack of flags, one per open object or array, records whether that level already has an
 * item, so every item after the first gets a comma. A flag set by key tells the next item that it
 * is a value and not a new item.
 */
#include "package/json_writer.h"

namespace kestrow::server {

// After a key, the value takes no comma and does not mark the level again, since the key already
// did. At top level there is no comma. Example: beginObject, key a, value 1, key b writes
// {"a":1,"b", where the second key finds the flag set.
void JsonWriter::beginItem() {
    if (valueFollowsKey) {
        valueFollowsKey = false;
        return;
    }
    if (levelHasItem.empty()) return;
    if (levelHasItem.back()) out += ',';
    levelHasItem.back() = true;
}

JsonWriter& JsonWriter::beginObject() {
    beginItem();
    out += '{';
    levelHasItem.push_back(false);
    return *this;
}

JsonWriter& JsonWriter::endObject() {
    out += '}';
    levelHasItem.pop_back();
    return *this;
}

JsonWriter& JsonWriter::beginArray() {
    beginItem();
    out += '[';
    levelHasItem.push_back(false);
    return *this;
}

JsonWriter& JsonWriter::endArray() {
    out += ']';
    levelHasItem.pop_back();
    return *this;
}

JsonWriter& JsonWriter::key(std::string_view name) {
    beginItem();
    writeString(name);
    out += ':';
    valueFollowsKey = true;
    return *this;
}

JsonWriter& JsonWriter::value(std::string_view text) {
    beginItem();
    writeString(text);
    return *this;
}

JsonWriter& JsonWriter::value(uint64_t number) {
    beginItem();
    out += std::to_string(number);
    return *this;
}

void JsonWriter::writeString(std::string_view text) {
    constexpr char kHexDigits[] = "0123456789abcdef";
    out += '"';
    for (const char c : text) {
        switch (c) {
            case '"':
                out += "\\\"";
                break;
            case '\\':
                out += "\\\\";
                break;
            case '\b':
                out += "\\b";
                break;
            case '\f':
                out += "\\f";
                break;
            case '\n':
                out += "\\n";
                break;
            case '\r':
                out += "\\r";
                break;
            case '\t':
                out += "\\t";
                break;
            default:
                if (static_cast<unsigned char>(c) < 0x20) {
                    out += "\\u00";
                    out += kHexDigits[(c >> 4) & 0x0F];
                    out += kHexDigits[c & 0x0F];
                } else {
                    out += c;
                }
        }
    }
    out += '"';
}

}  // namespace kestrow::server
