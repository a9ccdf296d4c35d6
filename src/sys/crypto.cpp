#include "sys/crypto.hpp"

#include <openssl/evp.h>

#include "sys/errors.hpp"

namespace vexmor::sys {

struct Digest::Context {
    std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> ctx { EVP_MD_CTX_new(), &EVP_MD_CTX_free };
};

Digest::Digest(Algorithm algorithm)
    : m_context(std::make_unique<Context>())
{
    const EVP_MD* md = algorithm == Algorithm::Sha1 ? EVP_sha1() : EVP_sha256();
    if (!m_context->ctx || EVP_DigestInit_ex(m_context->ctx.get(), md, nullptr) != 1)
        fatal("couldn't start a digest");
}

Digest::~Digest() = default;
Digest::Digest(Digest&&) noexcept = default;
Digest& Digest::operator=(Digest&&) noexcept = default;

void Digest::update(std::string_view bytes)
{
    EVP_DigestUpdate(m_context->ctx.get(), bytes.data(), bytes.size());
}

std::string Digest::finish()
{
    unsigned char out[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    EVP_DigestFinal_ex(m_context->ctx.get(), out, &length);
    return std::string(reinterpret_cast<const char*>(out), length);
}

std::string sha1(std::string_view bytes)
{
    Digest digest(Digest::Algorithm::Sha1);
    digest.update(bytes);
    return digest.finish();
}

std::string sha256(std::string_view bytes)
{
    Digest digest(Digest::Algorithm::Sha256);
    digest.update(bytes);
    return digest.finish();
}

bool ed25519_verify(std::string_view public_key, std::string_view signature, std::string_view message)
{
    if (public_key.size() != 32 || signature.size() != 64)
        return false;
    std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)> key(
        EVP_PKEY_new_raw_public_key(EVP_PKEY_ED25519, nullptr,
            reinterpret_cast<const unsigned char*>(public_key.data()), public_key.size()),
        &EVP_PKEY_free);
    if (!key)
        return false;
    std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> ctx(EVP_MD_CTX_new(), &EVP_MD_CTX_free);
    if (!ctx || EVP_DigestVerifyInit(ctx.get(), nullptr, nullptr, nullptr, key.get()) != 1)
        return false;
    return EVP_DigestVerify(ctx.get(), reinterpret_cast<const unsigned char*>(signature.data()), signature.size(),
               reinterpret_cast<const unsigned char*>(message.data()), message.size())
        == 1;
}

} // namespace vexmor::sys
