/*
 * Ed25519 verification, key generation, signing and public-key extraction over OpenSSL's EVP
 * interface. Each OpenSSL object is held in a unique_ptr with its own free function, so every
 * early return releases what was made. Private keys travel as PEM text parsed by readPrivateKey,
 * and public keys as 32 raw bytes read out by rawPublicKey.
 */
#include "signing/ed25519.h"

#include <openssl/evp.h>
#include <openssl/pem.h>

#include <memory>

namespace norv::signing {

namespace {

struct FreeKey {
    void operator()(EVP_PKEY* key) const { EVP_PKEY_free(key); }
};
struct FreeDigestContext {
    void operator()(EVP_MD_CTX* context) const { EVP_MD_CTX_free(context); }
};
struct FreeKeyContext {
    void operator()(EVP_PKEY_CTX* context) const { EVP_PKEY_CTX_free(context); }
};
struct FreeBio {
    void operator()(BIO* bio) const { BIO_free(bio); }
};
using Key = std::unique_ptr<EVP_PKEY, FreeKey>;
using DigestContext = std::unique_ptr<EVP_MD_CTX, FreeDigestContext>;
using KeyContext = std::unique_ptr<EVP_PKEY_CTX, FreeKeyContext>;
using Bio = std::unique_ptr<BIO, FreeBio>;

const unsigned char* bytesOf(std::string_view text) {
    return reinterpret_cast<const unsigned char*>(text.data());
}

// The BIO reads the PEM in place without a copy. A key of any algorithm other than Ed25519 is
// refused here, so signing with an RSA PEM gives none.
Key readPrivateKey(std::string_view pem) {
    const Bio bio(BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size())));
    if (!bio) return nullptr;
    Key key(PEM_read_bio_PrivateKey(bio.get(), nullptr, nullptr, nullptr));
    if (!key || EVP_PKEY_get_id(key.get()) != EVP_PKEY_ED25519) return nullptr;
    return key;
}

std::optional<std::string> rawPublicKey(EVP_PKEY* key) {
    std::string raw(kEd25519PublicKeySize, '\0');
    // length goes in as the buffer size and comes back as the number of bytes written; anything
    // but exactly 32 is refused.
    size_t length = raw.size();
    if (EVP_PKEY_get_raw_public_key(key, reinterpret_cast<unsigned char*>(raw.data()), &length) !=
            1 ||
        length != raw.size())
        return std::nullopt;
    return raw;
}

}  // namespace

bool ed25519Verify(std::string_view publicKey, std::string_view message,
                   std::string_view signature) {
    // Sizes are checked before OpenSSL sees anything, so a 33-byte key or a 63-byte signature is
    // false without a call.
    if (publicKey.size() != kEd25519PublicKeySize || signature.size() != kEd25519SignatureSize)
        return false;
    const Key key(EVP_PKEY_new_raw_public_key(EVP_PKEY_ED25519, nullptr, bytesOf(publicKey),
                                              publicKey.size()));
    // The one-shot EVP_DigestVerify is used because OpenSSL's Ed25519 takes the whole message in
    // one call, not in updates.
    const DigestContext context(EVP_MD_CTX_new());
    // Ed25519 hashes the message itself: no digest is named.
    return key && context &&
           EVP_DigestVerifyInit(context.get(), nullptr, nullptr, nullptr, key.get()) == 1 &&
           EVP_DigestVerify(context.get(), bytesOf(signature), signature.size(), bytesOf(message),
                            message.size()) == 1;
}

std::optional<Ed25519KeyPair> ed25519Generate() {
    const KeyContext context(EVP_PKEY_CTX_new_id(EVP_PKEY_ED25519, nullptr));
    EVP_PKEY* generated = nullptr;
    if (!context || EVP_PKEY_keygen_init(context.get()) != 1 ||
        EVP_PKEY_keygen(context.get(), &generated) != 1)
        return std::nullopt;
    // From here the generated key is owned, so each failing return below frees it.
    const Key key(generated);
    const Bio bio(BIO_new(BIO_s_mem()));
    // No cipher is passed, so the PEM holds the private key unencrypted.
    if (!bio ||
        PEM_write_bio_PrivateKey(bio.get(), key.get(), nullptr, nullptr, 0, nullptr, nullptr) != 1)
        return std::nullopt;
    char* pem = nullptr;
    // pem points into the BIO's own memory, so it is copied with its length before the BIO is
    // freed.
    const long length = BIO_get_mem_data(bio.get(), &pem);
    std::optional<std::string> publicKey = rawPublicKey(key.get());
    if (length <= 0 || !publicKey) return std::nullopt;
    return Ed25519KeyPair{std::string(pem, static_cast<size_t>(length)), std::move(*publicKey)};
}

std::optional<std::string> ed25519Sign(std::string_view privateKeyPem, std::string_view message) {
    const Key key = readPrivateKey(privateKeyPem);
    const DigestContext context(EVP_MD_CTX_new());
    std::string signature(kEd25519SignatureSize, '\0');
    size_t length = signature.size();
    // The key, the context and a signature of exactly 64 bytes must all come through, or the
    // result is none.
    if (!key || !context ||
        EVP_DigestSignInit(context.get(), nullptr, nullptr, nullptr, key.get()) != 1 ||
        EVP_DigestSign(context.get(), reinterpret_cast<unsigned char*>(signature.data()), &length,
                       bytesOf(message), message.size()) != 1 ||
        length != signature.size())
        return std::nullopt;
    return signature;
}

std::optional<std::string> ed25519PublicKeyOf(std::string_view privateKeyPem) {
    const Key key = readPrivateKey(privateKeyPem);
    return key ? rawPublicKey(key.get()) : std::nullopt;
}

}  // namespace norv::signing
