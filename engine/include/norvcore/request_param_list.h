// The named values of one form post to the server: texts, integers and
// floating-point numbers, kept in name order and sent by NorvAPI::POST.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "norvcore/export.h"

// Owned by its creator and used by one thread at a time; a copy owns copies of
// every value.
class NORVCORE_API RequestParamList {
  public:
    RequestParamList() = default;
    RequestParamList(const RequestParamList&) = default;
    RequestParamList& operator=(const RequestParamList&) = default;
    RequestParamList(RequestParamList&&) = default;
    RequestParamList& operator=(RequestParamList&&) = default;
    // Writes the text of every text field, in name order and each followed by
    // a line feed, to the debug output channel (NorvDebugOutput).
    ~RequestParamList();

    // A text field holding the first `length` characters of value, fewer when
    // value ends earlier; a null value or a length below 1 gives an empty text.
    // Every Add replaces a field of the same name, whatever its kind; a null
    // name adds nothing.
    void Add(const wchar_t* name, const wchar_t* value, int length);
    // An integer field, sent in decimal.
    void Add(const wchar_t* name, int value);
    // A floating-point field, sent with four decimals (2.5 as 2.5000).
    void Add(const wchar_t* name, double value);

    // The form body: name=value pieces in name order (code unit order, so
    // upper case sorts first), joined with "&"; empty for an empty list.
    // Characters other than letters, digits and "-._~" are percent-encoded
    // (as UTF-8 bytes) in names and values, so that "&", "=", "+", "%" and
    // spaces survive the trip; plain values read exactly as added.
    std::wstring Format() const;

    // Every field's name and value text as sent in a multipart form (numbers
    // formatted as in Format, nothing encoded), in name order.
    std::vector<std::pair<std::wstring, std::wstring>> Fields() const;

  private:
    // The alternative's index is the field's kind less one: text, integer,
    // floating point.
    using Value = std::variant<std::wstring, int32_t, double>;

    static std::wstring ValueText(const Value& value);

    std::map<std::wstring, Value> values;
};
