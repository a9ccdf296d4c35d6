#pragma once
// SHA-1, SHA-256 over streamed data and Ed25519 verification, over OpenSSL 3.
// Each object is used by one thread at a time; the free functions are thread-safe.

#include <array>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>

// Digests are written and compared as text: sys::lower_hex comes with them.
#include "sys/text.hpp"

namespace vexmor::sys {

// A running digest: feed chunks with update, then finish once.
class Digest {
public:
    enum class Algorithm { Sha1, Sha256 };
    explicit Digest(Algorithm algorithm);
    ~Digest();
    Digest(Digest&&) noexcept;
    Digest& operator=(Digest&&) noexcept;

    void update(std::string_view bytes);
    // The digest's bytes (20 for SHA-1, 32 for SHA-256).
    [[nodiscard]] std::string finish();

private:
    struct Context;
    std::unique_ptr<Context> m_context;
};

[[nodiscard]] std::string sha1(std::string_view bytes);
[[nodiscard]] std::string sha256(std::string_view bytes);

// RFC 8032 Ed25519 verification of `signature` (64 bytes) over `message` with `public_key`
// (32 bytes); false for wrong lengths too.
[[nodiscard]] bool ed25519_verify(std::string_view public_key, std::string_view signature, std::string_view message);

} // namespace vexmor::sys
