#include "sys/crypto.hpp"

#include <openssl/evp.h>

#include "sys/errors.hpp"
#include "sys/library.hpp"

namespace vexmor::sys {

namespace {

// OpenSSL's libcrypto is loaded by the first digest or verification instead of being linked:
// it is the largest library the launcher uses and the one with the most relocations, and a
// start that shows a window needs none of it before the window is painted. The header still
// gives the types and constants; the functions come from this table.
constexpr const char* LIBCRYPTO = "libcrypto.so.3";

struct Libcrypto {
    decltype(&EVP_MD_CTX_new) md_ctx_new = nullptr;
    decltype(&EVP_MD_CTX_free) md_ctx_free = nullptr;
    decltype(&EVP_sha1) sha1 = nullptr;
    decltype(&EVP_sha256) sha256 = nullptr;
    decltype(&EVP_DigestInit_ex) digest_init = nullptr;
    decltype(&EVP_DigestUpdate) digest_update = nullptr;
    decltype(&EVP_DigestFinal_ex) digest_final = nullptr;
    decltype(&EVP_PKEY_new_raw_public_key) pkey_new_raw_public_key = nullptr;
    decltype(&EVP_PKEY_free) pkey_free = nullptr;
    decltype(&EVP_DigestVerifyInit) digest_verify_init = nullptr;
    decltype(&EVP_DigestVerify) digest_verify = nullptr;
};

Result<Libcrypto> load_libcrypto()
{
    Library library = TRY(Library::load("crypto library", LIBCRYPTO));
    Libcrypto crypto;
    TRY(library.resolve("EVP_MD_CTX_new", crypto.md_ctx_new));
    TRY(library.resolve("EVP_MD_CTX_free", crypto.md_ctx_free));
    TRY(library.resolve("EVP_sha1", crypto.sha1));
    TRY(library.resolve("EVP_sha256", crypto.sha256));
    TRY(library.resolve("EVP_DigestInit_ex", crypto.digest_init));
    TRY(library.resolve("EVP_DigestUpdate", crypto.digest_update));
    TRY(library.resolve("EVP_DigestFinal_ex", crypto.digest_final));
    TRY(library.resolve("EVP_PKEY_new_raw_public_key", crypto.pkey_new_raw_public_key));
    TRY(library.resolve("EVP_PKEY_free", crypto.pkey_free));
    TRY(library.resolve("EVP_DigestVerifyInit", crypto.digest_verify_init));
    TRY(library.resolve("EVP_DigestVerify", crypto.digest_verify));
    return crypto;
}

// Loaded by the first caller, on whichever thread; the others wait for it (a function-local
// static). Without the library no digest can be made and no signature checked, and no answer
// would be true: the launcher stops, as it would have at its start had the library been linked.
const Libcrypto& libcrypto()
{
    static const Libcrypto loaded = [] {
        auto crypto = load_libcrypto();
        if (!crypto.ok())
            fatal(crypto.error_text());
        return crypto.release_value();
    }();
    return loaded;
}

} // namespace

struct Digest::Context {
    const Libcrypto& crypto = libcrypto();
    std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> ctx { crypto.md_ctx_new(), crypto.md_ctx_free };
};

Digest::Digest(Algorithm algorithm)
    : m_context(std::make_unique<Context>())
{
    const Libcrypto& crypto = m_context->crypto;
    const EVP_MD* md = algorithm == Algorithm::Sha1 ? crypto.sha1() : crypto.sha256();
    if (!m_context->ctx || crypto.digest_init(m_context->ctx.get(), md, nullptr) != 1)
        fatal("couldn't start a digest");
}

Digest::~Digest() = default;
Digest::Digest(Digest&&) noexcept = default;
Digest& Digest::operator=(Digest&&) noexcept = default;

void Digest::update(std::string_view bytes)
{
    m_context->crypto.digest_update(m_context->ctx.get(), bytes.data(), bytes.size());
}

std::string Digest::finish()
{
    unsigned char out[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    m_context->crypto.digest_final(m_context->ctx.get(), out, &length);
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
    const Libcrypto& crypto = libcrypto();
    std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)> key(
        crypto.pkey_new_raw_public_key(EVP_PKEY_ED25519, nullptr,
            reinterpret_cast<const unsigned char*>(public_key.data()), public_key.size()),
        crypto.pkey_free);
    if (!key)
        return false;
    std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> ctx(crypto.md_ctx_new(), crypto.md_ctx_free);
    if (!ctx || crypto.digest_verify_init(ctx.get(), nullptr, nullptr, nullptr, key.get()) != 1)
        return false;
    return crypto.digest_verify(ctx.get(), reinterpret_cast<const unsigned char*>(signature.data()), signature.size(),
               reinterpret_cast<const unsigned char*>(message.data()), message.size())
        == 1;
}

} // namespace vexmor::sys
