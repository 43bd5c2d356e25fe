#include <iconv.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <system_error>

#include "platform/utf8_text.h"

namespace {

// One conversion direction; iconv descriptors are not shared between threads.
class Conversion {
  public:
    Conversion(const char* to, const char* from) : descriptor(iconv_open(to, from)) {
        if (descriptor == reinterpret_cast<iconv_t>(-1)) {
            throw std::system_error(errno, std::generic_category(), "iconv_open");
        }
    }
    ~Conversion() { iconv_close(descriptor); }
    Conversion(const Conversion&) = delete;
    Conversion& operator=(const Conversion&) = delete;

    // Converts every byte of `input`; an input unit that cannot be converted is
    // skipped and `replacement` written in its place.
    std::string run(std::string_view input, size_t unit, std::string_view replacement) {
        std::string output;
        char* in = const_cast<char*>(input.data());
        size_t inLeft = input.size();
        char buffer[1024];
        while (inLeft > 0) {
            char* out = buffer;
            size_t outLeft = sizeof buffer;
            const size_t result = iconv(descriptor, &in, &inLeft, &out, &outLeft);
            output.append(buffer, out);
            if (result == static_cast<size_t>(-1) && errno != E2BIG) {
                // EILSEQ or a truncated sequence at the end: skip one unit.
                const size_t skip = std::min(unit, inLeft);
                in += skip;
                inLeft -= skip;
                output.append(replacement);
            }
        }
        return output;
    }

  private:
    iconv_t descriptor;
};

}  // namespace

std::string utf8FromWide(std::wstring_view text) {
    Conversion toUtf8("UTF-8", "WCHAR_T");
    return toUtf8.run({reinterpret_cast<const char*>(text.data()), text.size() * sizeof(wchar_t)},
                      sizeof(wchar_t), "\xEF\xBF\xBD");
}

std::wstring wideFromUtf8(std::string_view text) {
    Conversion toWide("WCHAR_T", "UTF-8");
    const wchar_t replacement = 0xFFFD;
    const std::string bytes =
        toWide.run(text, 1, {reinterpret_cast<const char*>(&replacement), sizeof replacement});
    std::wstring wide(bytes.size() / sizeof(wchar_t), L'\0');
    std::memcpy(wide.data(), bytes.data(), wide.size() * sizeof(wchar_t));
    return wide;
}
