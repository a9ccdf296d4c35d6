#pragma once
// The build settings (CMake cache variables VEXMOR_<NAME>), read through one accessor.
// This is the one deliberate piece of global mutable state: tests point it at loopback
// servers. Thread-safe: readers get a copy taken under a lock.

#include <cstdint>
#include <string>

namespace vexmor::settings {

struct Settings {
    std::string default_release_url;
    std::string release_public_key;
    std::string bundle_identifier;
    std::string community_link;
    std::string oauth_base_url;
    std::string oauth_client_id;
    std::string device_login_url;
    std::string xbox_user_auth_url;
    std::string xbox_site_name;
    std::string xbox_relying_party;
    std::string xsts_authorize_url;
    std::string game_relying_party;
    std::string game_login_url;
    std::string game_profile_url;
    std::string version_manifest_url;
    std::string asset_base_url;
    std::string session_profile_url;
    std::string texture_base_url;
    // The most bytes a download whose size is not published may have.
    std::uint64_t unsized_download_limit = 0;
};

// The values the launcher was built with.
[[nodiscard]] Settings built_in();

// The values in force now (the built-in ones unless replaced).
[[nodiscard]] Settings current();

// Replaces the values in force; for tests and benchmarks.
void replace(Settings settings);

} // namespace vexmor::settings
