/*
 * Holds named text, integer or decimal values. Assigning to an existing name replaces its earlier
 * value. The values come out either as a percent-encoded form body or as raw name and value texts
 * for a multipart form.
 */
#include "norvcore/request_param_list.h"

#include <cwchar>

#include "http/form_encoding.h"
#include "norvcore/debug_output.h"
#include "text/fixed_decimal.h"
#include "text/utf8.h"

namespace {

constexpr int kFractionDigits = 4;

// Encodes the text's UTF-8 bytes, then widens the ASCII result back. An empty text stays empty.
std::wstring encoded(const std::wstring& text) {
    return norv::text::fromUtf8(norv::http::percentEncode(norv::text::toUtf8(text)));
}

}  // namespace

// On destruction, every text value (numbers excluded) goes to the debug output, one per line.
RequestParamList::~RequestParamList() {
    for (const auto& [name, value] : values) {
        if (const auto* text = std::get_if<std::wstring>(&value))
            NorvDebugOutput::Write(*text + L"\n");
    }
}

void RequestParamList::Add(const wchar_t* name, const wchar_t* value, int length) {
    if (!name) return;
    std::wstring text;
    // wcsnlen stops at an earlier terminator, so at most `length` characters are kept. A null
    // value or a length of zero or less stores an empty text.
    if (value && length > 0) text.assign(value, wcsnlen(value, static_cast<size_t>(length)));
    values[name] = std::move(text);
}

void RequestParamList::Add(const wchar_t* name, int value) {
    if (name) values[name] = static_cast<int32_t>(value);
}

void RequestParamList::Add(const wchar_t* name, double value) {
    if (name) values[name] = value;
}

std::wstring RequestParamList::ValueText(const Value& value) {
    if (const auto* text = std::get_if<std::wstring>(&value)) return *text;
    if (const auto* integer = std::get_if<int32_t>(&value)) return std::to_wstring(*integer);
    return norv::text::fixedDecimal(std::get<double>(value), kFractionDigits);
}

std::wstring RequestParamList::Format() const {
    std::wstring body;
    for (const auto& [name, value] : values) {
        if (!body.empty()) body += L'&';
        // For example, the text "x y" under the name "a" becomes "a=x%20y". Fields after the first
        // are joined by "&".
        body += encoded(name) + L'=' + encoded(ValueText(value));
    }
    return body;
}

std::vector<std::pair<std::wstring, std::wstring>> RequestParamList::Fields() const {
    std::vector<std::pair<std::wstring, std::wstring>> fields;
    fields.reserve(values.size());
    for (const auto& [name, value] : values) fields.emplace_back(name, ValueText(value));
    return fields;
}
