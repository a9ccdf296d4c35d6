/*
 * Generates a throwaway Ed25519 key pair with OpenSSL. It keeps the raw private-key bytes and the
 * public key as lower-case hex. Signing rebuilds an OpenSSL key from the raw bytes on every call.
 */
#include "support/keys.hpp"

#include <memory>
#include <stdexcept>

#include <openssl/evp.h>

#include "sys/crypto.hpp"

namespace vexmor::test {

namespace {
using PkeyPtr = std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)>;
}

SigningKey::SigningKey()
{
    EVP_PKEY* raw = nullptr;
    std::unique_ptr<EVP_PKEY_CTX, decltype(&EVP_PKEY_CTX_free)> ctx(
        EVP_PKEY_CTX_new_id(EVP_PKEY_ED25519, nullptr), &EVP_PKEY_CTX_free);
    if (!ctx || EVP_PKEY_keygen_init(ctx.get()) != 1 || EVP_PKEY_keygen(ctx.get(), &raw) != 1)
        throw std::runtime_error("couldn't generate an Ed25519 key");
    PkeyPtr key(raw, &EVP_PKEY_free);
    // Ed25519 raw keys are 32 bytes. length is an in-out size, so it is reset before the second
    // call, after the first call has overwritten it.
    unsigned char buffer[32];
    size_t length = sizeof buffer;
    EVP_PKEY_get_raw_private_key(key.get(), buffer, &length);
    m_private_raw.assign(reinterpret_cast<char*>(buffer), length);
    length = sizeof buffer;
    EVP_PKEY_get_raw_public_key(key.get(), buffer, &length);
    m_public_hex = sys::lower_hex(std::string_view(reinterpret_cast<char*>(buffer), length));
}

std::string SigningKey::sign_hex(std::string_view message) const
{
    PkeyPtr key(EVP_PKEY_new_raw_private_key(EVP_PKEY_ED25519, nullptr,
                    reinterpret_cast<const unsigned char*>(m_private_raw.data()), m_private_raw.size()),
        &EVP_PKEY_free);
    std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> ctx(EVP_MD_CTX_new(), &EVP_MD_CTX_free);
    unsigned char signature[64];
    size_t length = sizeof signature;
    // Ed25519 signs the whole message in one pass with no separate digest, hence the null digest
    // and the one-shot EVP_DigestSign. The result is 64 bytes.
    if (!key || !ctx || EVP_DigestSignInit(ctx.get(), nullptr, nullptr, nullptr, key.get()) != 1
        || EVP_DigestSign(ctx.get(), signature, &length, reinterpret_cast<const unsigned char*>(message.data()),
               message.size())
            != 1)
        throw std::runtime_error("couldn't sign");
    return sys::lower_hex(std::string_view(reinterpret_cast<char*>(signature), length));
}

} // namespace vexmor::test
