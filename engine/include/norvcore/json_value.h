// One value of a decoded JSON text (NorvAPI::JsonDecode): a scalar's text, or
// the members of an object or the elements of an array by name.
#pragma once

#include <cstdint>
#include <map>
#include <string>

struct JSONVAL;

// Members by name, elements by their position in decimal ("0", "1", ...);
// ordered by name in code unit order, so "10" comes before "2".
using JsonMap = std::map<std::wstring, JSONVAL>;

struct JSONVAL {
    // A scalar's text: a string unescaped, a number as written, true, false or
    // null as those words; empty for an object or array.
    std::wstring value;
    JsonMap children;
    // 1 for a scalar or an empty object or array, 2 for a non-empty object or
    // array; 0 only in a value made by default (a missing name looked up with
    // operator[]).
    int32_t kind = 0;
};
