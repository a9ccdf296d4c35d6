#pragma once
// Ed25519 key pairs made by the tests themselves (no private key lives in the project).

#include <string>
#include <string_view>

namespace vexmor::test {

class SigningKey {
public:
    // A new random key pair.
    SigningKey();
    // 64 lower-case hex digits of the public key, as the release key setting holds it.
    const std::string& public_hex() const { return m_public_hex; }
    // 128 lower-case hex digits of the signature over the bytes.
    std::string sign_hex(std::string_view message) const;

private:
    std::string m_private_raw;
    std::string m_public_hex;
};

} // namespace vexmor::test
