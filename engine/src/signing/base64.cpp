/*
 * Base64 encoding and strict decoding over OpenSSL's EVP_EncodeBlock and EVP_DecodeBlock: the
 * checks those functions leave out are made first, and the padding is taken off afterwards.
 */
#include "signing/base64.h"

#include <openssl/evp.h>

#include <algorithm>

namespace norv::signing {

namespace {

bool inAlphabet(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '+' ||
           c == '/';
}

}  // namespace

std::string base64Encode(std::string_view bytes) {
    // Four characters for each started group of three bytes, plus one for the NUL that
    // EVP_EncodeBlock writes: 5 bytes give 8 characters in a 9-byte buffer, cut back to 8 below.
    std::string text(4 * ((bytes.size() + 2) / 3) + 1, '\0');
    const int written = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(text.data()),
                                        reinterpret_cast<const unsigned char*>(bytes.data()),
                                        static_cast<int>(bytes.size()));
    text.resize(static_cast<size_t>(std::max(written, 0)));
    return text;
}

std::optional<std::string> base64Decode(std::string_view text) {
    if (text.size() % 4 != 0) return std::nullopt;
    // EVP_DecodeBlock skips surrounding white space and counts padding as
    // zero bytes: both are ruled out or taken off here.
    const size_t padding = text.ends_with("==") ? 2 : text.ends_with('=') ? 1 : 0;
    // Padding is left out of the alphabet test, so "=" anywhere but at the end fails it.
    if (!std::all_of(text.begin(), text.end() - static_cast<long>(padding), inAlphabet))
        return std::nullopt;
    if (text.empty()) return std::string();
    std::string bytes(text.size() / 4 * 3, '\0');
    const int decoded = EVP_DecodeBlock(reinterpret_cast<unsigned char*>(bytes.data()),
                                        reinterpret_cast<const unsigned char*>(text.data()),
                                        static_cast<int>(text.size()));
    // Every four characters decode to three bytes, padding included: an 8-character text ending in
    // one "=" gives 6 bytes, then 5 after trimming.
    if (decoded < 0 || static_cast<size_t>(decoded) != bytes.size()) return std::nullopt;
    bytes.resize(bytes.size() - padding);
    return bytes;
}

}  // namespace norv::signing
