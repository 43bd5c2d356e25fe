/*
 * Converts arbitrary input bytes from UTF-8 to a wide string and passes them to
 * NorvAPI::JsonDecode. The result is ignored, so only the decoding itself is exercised.
 */
#include <string_view>

#include "fuzz_entries.h"
#include "norvcore/norv_api.h"
#include "text/utf8.h"

namespace kestrow::fuzz {

int decodeJson(const uint8_t* data, size_t size) {
    const std::wstring text =
        norv::text::fromUtf8(std::string_view(reinterpret_cast<const char*>(data), size));
    NorvAPI::JsonDecode(text.c_str());
    return 0;
}

}  // namespace kestrow::fuzz
