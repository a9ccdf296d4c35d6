/*
 * Holds the one process-wide Settings value. built_in fills a Settings from the VEXMOR_BUILD_
 * macros of build_settings.hpp, and current and replace read or overwrite the shared copy under a
 * single mutex. current returns by value, so a caller keeps its snapshot even if replace runs
 * later.
 */
#include "headless/settings.hpp"

#include <cstdlib>
#include <mutex>

#include "build_settings.hpp"

namespace vexmor::settings {

// Only unsized_download_limit is parsed rather than copied: strtoull reads its leading decimal
// digits, so a macro text with no digits gives 0.
Settings built_in()
{
    return Settings {
        .default_release_url = VEXMOR_BUILD_DEFAULT_RELEASE_URL,
        .release_public_key = VEXMOR_BUILD_RELEASE_PUBLIC_KEY,
        .bundle_identifier = VEXMOR_BUILD_BUNDLE_IDENTIFIER,
        .community_link = VEXMOR_BUILD_COMMUNITY_LINK,
        .oauth_base_url = VEXMOR_BUILD_OAUTH_BASE_URL,
        .oauth_client_id = VEXMOR_BUILD_OAUTH_CLIENT_ID,
        .device_login_url = VEXMOR_BUILD_DEVICE_LOGIN_URL,
        .xbox_user_auth_url = VEXMOR_BUILD_XBOX_USER_AUTH_URL,
        .xbox_site_name = VEXMOR_BUILD_XBOX_SITE_NAME,
        .xbox_relying_party = VEXMOR_BUILD_XBOX_RELYING_PARTY,
        .xsts_authorize_url = VEXMOR_BUILD_XSTS_AUTHORIZE_URL,
        .game_relying_party = VEXMOR_BUILD_GAME_RELYING_PARTY,
        .game_login_url = VEXMOR_BUILD_GAME_LOGIN_URL,
        .game_profile_url = VEXMOR_BUILD_GAME_PROFILE_URL,
        .version_manifest_url = VEXMOR_BUILD_VERSION_MANIFEST_URL,
        .asset_base_url = VEXMOR_BUILD_ASSET_BASE_URL,
        .session_profile_url = VEXMOR_BUILD_SESSION_PROFILE_URL,
        .texture_base_url = VEXMOR_BUILD_TEXTURE_BASE_URL,
        .unsized_download_limit = std::strtoull(VEXMOR_BUILD_UNSIZED_DOWNLOAD_LIMIT, nullptr, 10),
    };
}

namespace {

// Both are never destroyed: detached job threads read the settings and may still be running
// while the process ends and its statics go.
std::mutex& lock()
{
    static auto* mutex = new std::mutex;
    return *mutex;
}

Settings& in_force()
{
    // built_in runs once, on the first call, and both callers already hold the mutex by then.
    static auto* settings = new Settings(built_in());
    return *settings;
}

} // namespace

Settings current()
{
    std::lock_guard guard(lock());
    return in_force();
}

void replace(Settings settings)
{
    std::lock_guard guard(lock());
    // The whole value is swapped under the lock, so a concurrent current sees either the old
    // settings or the new ones, never a mix.
    in_force() = std::move(settings);
}

} // namespace vexmor::settings
