#include "support/text_encoding.h"

#include <iconv.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>

namespace norvcore {
namespace {

// glibc's name for the encoding of wchar_t in memory.
constexpr const char* kWideEncoding = "WCHAR_T";
constexpr const char* kUtf8Encoding = "UTF-8";
constexpr wchar_t kReplacementCharacter = 0xFFFD;
constexpr uint32_t kLastCodePoint = 0x10FFFF;

class Converter {
  public:
    Converter(const char* to, const char* from) : descriptor(iconv_open(to, from)) {}
    ~Converter() {
        if (ready()) iconv_close(descriptor);
    }
    Converter(const Converter&) = delete;
    Converter& operator=(const Converter&) = delete;

    bool ready() const { return descriptor != reinterpret_cast<iconv_t>(-1); }

    // Converts the whole input. An input unit that iconv refuses is replaced
    // by `replacement` and conversion resumes right after it, so one bad byte
    // never costs the rest of the text (as the system conversions on other
    // platforms behave by default).
    std::string convert(std::string_view input, size_t unitSize, std::string_view replacement) {
        std::string output;
        char* in = const_cast<char*>(input.data());  // iconv's interface is not const-correct
        size_t inLeft = input.size();
        char buffer[4096];
        while (inLeft > 0) {
            char* out = buffer;
            size_t outLeft = sizeof buffer;
            const size_t result = iconv(descriptor, &in, &inLeft, &out, &outLeft);
            output.append(buffer, static_cast<size_t>(out - buffer));
            if (result != static_cast<size_t>(-1) || errno == E2BIG) continue;
            // EILSEQ (invalid) or EINVAL (cut short at the end): skip one unit.
            const size_t skipped = std::min(unitSize, inLeft);
            in += skipped;
            inLeft -= skipped;
            output.append(replacement);
        }
        return output;
    }

  private:
    iconv_t descriptor;
};

// wchar_t is signed on some targets: negative values are past the end too.
bool isBeyondUnicode(wchar_t c) { return static_cast<uint32_t>(c) > kLastCodePoint; }

}  // namespace

std::string Utf8FromWide(std::wstring_view text) {
    // glibc encodes values past U+10FFFF as if they were characters; no
    // reader of our files and replies would accept those bytes.
    std::wstring scalars(text);
    std::replace_if(scalars.begin(), scalars.end(), isBeyondUnicode, kReplacementCharacter);

    Converter converter(kUtf8Encoding, kWideEncoding);
    if (!converter.ready()) return {};
    const std::string_view bytes(reinterpret_cast<const char*>(scalars.data()),
                                 scalars.size() * sizeof(wchar_t));
    return converter.convert(bytes, sizeof(wchar_t), "\xEF\xBF\xBD");
}

std::wstring WideFromUtf8(std::string_view text) {
    Converter converter(kWideEncoding, kUtf8Encoding);
    if (!converter.ready()) return {};
    const std::string bytes =
        converter.convert(text, 1,
                          std::string_view(reinterpret_cast<const char*>(&kReplacementCharacter),
                                           sizeof kReplacementCharacter));
    std::wstring wide(bytes.size() / sizeof(wchar_t), L'\0');
    std::memcpy(wide.data(), bytes.data(), wide.size() * sizeof(wchar_t));
    // glibc decodes four-byte forms past U+10FFFF instead of refusing them.
    std::replace_if(wide.begin(), wide.end(), isBeyondUnicode, kReplacementCharacter);
    return wide;
}

}  // namespace norvcore
