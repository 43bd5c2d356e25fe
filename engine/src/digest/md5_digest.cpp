/*
 * Runs an MD5 digest through an EVP context held behind a pointer. The constructor starts it,
 * update adds blocks, and hexDigest finishes it once and writes two lowercase hex digits per byte.
 * Any failed step turns usable off for good.
 */
#include "digest/md5_digest.h"

#include <openssl/evp.h>

namespace norv::digest {

struct Md5Digest::Context {
    struct Free {
        void operator()(EVP_MD_CTX* context) const { EVP_MD_CTX_free(context); }
    };
    std::unique_ptr<EVP_MD_CTX, Free> evp;
    bool usable = false;
};

Md5Digest::Md5Digest() : context(std::make_unique<Context>()) {
    context->evp.reset(EVP_MD_CTX_new());
    // A failed allocation or start leaves usable false, so update returns false and hexDigest
    // gives an empty text.
    context->usable =
        context->evp && EVP_DigestInit_ex(context->evp.get(), EVP_md5(), nullptr) == 1;
}

Md5Digest::~Md5Digest() = default;

bool Md5Digest::update(const void* data, size_t size) {
    if (context->usable && size > 0)
        context->usable = EVP_DigestUpdate(context->evp.get(), data, size) == 1;
    return context->usable;
}

std::string Md5Digest::hexDigest() {
    if (!context->usable) return {};
    // Cleared before finishing, so a second call or a failed final step both give an empty text.
    context->usable = false;  // EVP forbids use after the final step
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    if (EVP_DigestFinal_ex(context->evp.get(), digest, &length) != 1) return {};

    constexpr char kHexDigits[] = "0123456789abcdef";
    std::string hex;
    hex.reserve(2 * length);
    for (unsigned int i = 0; i < length; ++i) {
        hex += kHexDigits[digest[i] >> 4];
        hex += kHexDigits[digest[i] & 0x0F];
    }
    return hex;
}

std::string md5Hex(std::string_view bytes) {
    Md5Digest digest;
    digest.update(bytes.data(), bytes.size());
    return digest.hexDigest();
}

}  // namespace norv::digest
