/*
 * Converts between wide text and UTF-8 by hand, without a locale or system conversion. toUtf8
 * joins surrogate pairs where wchar_t is 16 bits and encodes each code point through append;
 * fromUtf8 decodes one sequence at a time, turns a bad one into a single U+FFFD at the cost of one
 * byte, and stores each character through appendWide, which splits characters beyond U+FFFF into
 * pairs on 16-bit targets.
 */
#include "text/utf8.h"

#include <type_traits>

namespace norv::text {

namespace {

constexpr char32_t kReplacement = 0xFFFD;
constexpr bool kUtf16 = sizeof(wchar_t) == 2;

bool isHighSurrogate(char32_t c) { return c >= 0xD800 && c <= 0xDBFF; }
bool isLowSurrogate(char32_t c) { return c >= 0xDC00 && c <= 0xDFFF; }

void appendWide(std::wstring& out, char32_t c) {
    if (kUtf16 && c >= 0x10000) {
        c -= 0x10000;
        // Example: U+1F600 less 0x10000 is 0xF600; its top ten bits, 0x3D, give 0xD83D, and its
        // low ten, 0x200, give 0xDE00.
        out += static_cast<wchar_t>(0xD800 + (c >> 10));
        out += static_cast<wchar_t>(0xDC00 + (c & 0x3FF));
    } else {
        out += static_cast<wchar_t>(c);
    }
}

void append(std::string& out, char32_t c) {
    // Values that UTF-8 cannot carry are replaced first, so every branch below sees a scalar
    // value.
    if (c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) c = kReplacement;
    if (c < 0x80) {
        out += static_cast<char>(c);
    } else if (c < 0x800) {
        out += static_cast<char>(0xC0 | (c >> 6));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        // Example: U+20AC gives 0xE2, 0x82, 0xAC.
        out += static_cast<char>(0xE0 | (c >> 12));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (c >> 18));
        out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
}

}  // namespace

std::string toUtf8(std::wstring_view wide) {
    std::string out;
    // One byte per unit is a lower bound; any non-ASCII character takes more.
    out.reserve(wide.size());
    for (size_t i = 0; i < wide.size(); ++i) {
        // Through the unsigned type of the same width, so that a 16-bit unit
        // never sign-extends past U+FFFF.
        char32_t c = static_cast<std::make_unsigned_t<wchar_t>>(wide[i]);
        // A pair makes one character; a surrogate without its partner stays
        // alone and becomes U+FFFD, as on the other side.
        if (kUtf16 && isHighSurrogate(c) && i + 1 < wide.size()) {
            const char32_t next = static_cast<std::make_unsigned_t<wchar_t>>(wide[i + 1]);
            if (isLowSurrogate(next)) {
                c = 0x10000 + ((c - 0xD800) << 10) + (next - 0xDC00);
                ++i;
            }
        }
        append(out, c);
    }
    return out;
}

std::wstring fromUtf8(std::string_view utf8) {
    std::wstring out;
    out.reserve(utf8.size());
    size_t i = 0;
    while (i < utf8.size()) {
        const auto lead = static_cast<unsigned char>(utf8[i]);
        // The high bits of the lead byte give the number of continuation bytes; a continuation
        // byte, or 0xF8 and above, gives -1, which is an invalid lead.
        int extra = lead < 0x80           ? 0
                    : (lead >> 5) == 0x6  ? 1
                    : (lead >> 4) == 0xE  ? 2
                    : (lead >> 3) == 0x1E ? 3
                                          : -1;
        char32_t c = extra == 0   ? lead
                     : extra == 1 ? (lead & 0x1F)
                     : extra == 2 ? (lead & 0x0F)
                                  : (lead & 0x07);
        // The whole sequence must lie inside the input; one cut short at the end costs only its
        // lead byte, and the bytes after it are decoded again on their own.
        bool valid = extra >= 0 && i + static_cast<size_t>(extra) < utf8.size();
        for (int k = 1; valid && k <= extra; ++k) {
            const auto next = static_cast<unsigned char>(utf8[i + k]);
            if ((next & 0xC0) != 0x80)
                valid = false;
            else
                c = (c << 6) | (next & 0x3F);
        }
        // Overlong forms and surrogates are not text.
        static constexpr char32_t kMinimum[] = {0, 0x80, 0x800, 0x10000};
        // Example: 0xC0 0xAF decodes to 0x2F, which is below 0x80, so it is an overlong form and
        // rejected.
        if (valid && (c < kMinimum[extra] || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)))
            valid = false;
        if (!valid) {
            out += static_cast<wchar_t>(kReplacement);
            // Only the lead byte is skipped, so a valid sequence that begins inside a broken one
            // is still decoded.
            ++i;
            continue;
        }
        appendWide(out, c);
        i += static_cast<size_t>(extra) + 1;
    }
    return out;
}

}  // namespace norv::text
