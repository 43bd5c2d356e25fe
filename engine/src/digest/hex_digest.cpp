/*
 * Wraps an EVP digest context. The constructor picks MD5 or SHA-256 and starts it, update feeds
 * blocks, and hexDigest finishes once and turns the bytes into lowercase hex. A failed step clears
 * usable, after which update returns false and hexDigest gives an empty text.
 */
#include "digest/hex_digest.h"

#include <openssl/evp.h>

namespace norv::digest {

struct HexDigest::Context {
    struct Free {
        void operator()(EVP_MD_CTX* context) const { EVP_MD_CTX_free(context); }
    };
    std::unique_ptr<EVP_MD_CTX, Free> evp;
    bool usable = false;
};

HexDigest::HexDigest(DigestKind kind) : context(std::make_unique<Context>()) {
    context->evp.reset(EVP_MD_CTX_new());
    const EVP_MD* algorithm = kind == DigestKind::Md5 ? EVP_md5() : EVP_sha256();
    // A failed allocation or start leaves usable false, so every later call only reports failure.
    context->usable =
        context->evp && EVP_DigestInit_ex(context->evp.get(), algorithm, nullptr) == 1;
}

HexDigest::~HexDigest() = default;

bool HexDigest::update(const void* data, size_t size) {
    // An empty block is skipped without calling EVP.
    if (context->usable && size > 0)
        context->usable = EVP_DigestUpdate(context->evp.get(), data, size) == 1;
    return context->usable;
}

std::string HexDigest::hexDigest() {
    if (!context->usable) return {};
    context->usable = false;  // EVP forbids use after the final step
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    if (EVP_DigestFinal_ex(context->evp.get(), digest, &length) != 1) return {};

    constexpr char kHexDigits[] = "0123456789abcdef";
    std::string hex;
    hex.reserve(2 * length);
    for (unsigned int i = 0; i < length; ++i) {
        // The high half of the byte comes first: 0xA5 gives 'a' then '5'.
        hex += kHexDigits[digest[i] >> 4];
        hex += kHexDigits[digest[i] & 0x0F];
    }
    return hex;
}

std::string hexDigestOf(DigestKind kind, std::string_view bytes) {
    HexDigest digest(kind);
    digest.update(bytes.data(), bytes.size());
    return digest.hexDigest();
}

}  // namespace norv::digest
