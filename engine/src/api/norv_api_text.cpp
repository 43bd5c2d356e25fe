// NorvAPI: splitting, size texts, text conversion and random texts.
#include <algorithm>
#include <random>
#include <string>
#include <string_view>

#include "digest/md5_digest.h"
#include "norvcore/norv_api.h"
#include "text/case_insensitive.h"
#include "text/fixed_decimal.h"
#include "text/utf8.h"

using norv::text::fromUtf8;
using norv::text::toUtf8;

namespace {

constexpr std::wstring_view kRandomAlphabet =
    L"abcdefghijklmnopqrstuvwxyz0123456789~!@#$%^&*()_+-=`[]{}:;\"',.<>?\\/";
static_assert(kRandomAlphabet.size() == 67);

template <typename Char>
Char* newTerminatedCopy(const std::basic_string<Char>& text) {
    Char* copy = new Char[text.size() + 1];
    std::copy(text.begin(), text.end(), copy);
    copy[text.size()] = Char{};
    return copy;
}

}  // namespace

int NorvAPI::CompareIgnoringCase(const std::wstring& a, const std::wstring& b) {
    return norv::text::compareIgnoringCase(a, b);
}

void NorvAPI::Split(wchar_t delimiter, const wchar_t* text, std::vector<std::wstring>& out) {
    if (!text) return;
    std::wstring_view rest(text);
    while (!rest.empty()) {
        const size_t end = std::min(rest.find(delimiter), rest.size());
        if (end > 0) out.emplace_back(rest.substr(0, end));
        rest.remove_prefix(std::min(end + 1, rest.size()));
    }
}

std::wstring NorvAPI::FormatSpace(int64_t bytes) {
    constexpr int64_t kKilo = 1024;
    constexpr int64_t kMega = kKilo * 1024;
    constexpr int64_t kGiga = kMega * 1024;
    if (bytes < kKilo) return std::to_wstring(bytes) + L" Byte";

    const auto [divisor, unit] = bytes < kMega   ? std::pair{kKilo, L" KB"}
                                 : bytes < kGiga ? std::pair{kMega, L" MB"}
                                                 : std::pair{kGiga, L" GB"};
    // Never the locale's decimal comma: the terminal front-end sets the user's
    // locale.
    return norv::text::fixedDecimal(static_cast<double>(bytes) / divisor, 1) + unit;
}

void NorvAPI::Convert(const wchar_t* in, char*& out) {
    out = newTerminatedCopy(in ? toUtf8(in) : std::string());
}

void NorvAPI::Convert(const char* in, wchar_t*& out) {
    out = newTerminatedCopy(in ? fromUtf8(in) : std::wstring());
}

std::wstring NorvAPI::RandStr(int length, int md5) {
    // Seeded from the clock at every call, like the C generator these texts
    // always came from; a generator of the call's own keeps threads from
    // disturbing each other's sequences.
    std::mt19937 generator(static_cast<std::mt19937::result_type>(NOW()));
    std::wstring text;
    for (int i = 0; i < length; ++i) text += kRandomAlphabet[generator() % kRandomAlphabet.size()];
    if (md5 == 0) return text;
    return fromUtf8(norv::digest::md5Hex(toUtf8(text)));
}
