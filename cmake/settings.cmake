# Build settings: every value the launcher takes from its build, each a cache variable
# VEXMOR_<NAME> with its production default. Tests repoint them at loopback servers through
# the settings accessor instead of rebuilding.
set(VEXMOR_SETTING_NAMES
  DEFAULT_RELEASE_URL RELEASE_PUBLIC_KEY BUNDLE_IDENTIFIER COMMUNITY_LINK
  OAUTH_BASE_URL OAUTH_CLIENT_ID DEVICE_LOGIN_URL
  XBOX_USER_AUTH_URL XBOX_SITE_NAME XBOX_RELYING_PARTY XSTS_AUTHORIZE_URL
  GAME_RELYING_PARTY GAME_LOGIN_URL GAME_PROFILE_URL
  VERSION_MANIFEST_URL ASSET_BASE_URL SESSION_PROFILE_URL TEXTURE_BASE_URL
  UNSIZED_DOWNLOAD_LIMIT)

set(VEXMOR_DEFAULT_RELEASE_URL "https://releases.vexmor.net" CACHE STRING "Primary release server (no trailing slash)")
# Public half only; the signing key never leaves the release machine.
set(VEXMOR_RELEASE_PUBLIC_KEY "162c1779f5412b99175937308d82c4734a9d9a4449b3d947dedc9e2a29d1a467" CACHE STRING "Ed25519 public key of the release server, 64 hex digits")
set(VEXMOR_BUNDLE_IDENTIFIER "net.vexmor.launcher" CACHE STRING "macOS bundle identifier")
set(VEXMOR_COMMUNITY_LINK "https://discord.gg/vexmor" CACHE STRING "Community invite link")
set(VEXMOR_OAUTH_BASE_URL "https://login.microsoftonline.com/consumers/oauth2/v2.0" CACHE STRING "Microsoft identity platform endpoint base")
set(VEXMOR_OAUTH_CLIENT_ID "c36a9fb6-4f2a-41ff-90bd-ae7cc92031eb" CACHE STRING "OAuth client id of the launcher")
set(VEXMOR_DEVICE_LOGIN_URL "https://www.microsoft.com/link" CACHE STRING "Where the player enters the device code")
set(VEXMOR_XBOX_USER_AUTH_URL "https://user.auth.xboxlive.com/user/authenticate" CACHE STRING "Xbox Live user authentication")
set(VEXMOR_XBOX_SITE_NAME "user.auth.xboxlive.com" CACHE STRING "Xbox Live site name")
set(VEXMOR_XBOX_RELYING_PARTY "http://auth.xboxlive.com" CACHE STRING "Xbox Live relying party")
set(VEXMOR_XSTS_AUTHORIZE_URL "https://xsts.auth.xboxlive.com/xsts/authorize" CACHE STRING "XSTS authorisation")
set(VEXMOR_GAME_RELYING_PARTY "rp://api.minecraftservices.com/" CACHE STRING "Game services relying party")
set(VEXMOR_GAME_LOGIN_URL "https://api.minecraftservices.com/authentication/login_with_xbox" CACHE STRING "Game services login")
set(VEXMOR_GAME_PROFILE_URL "https://api.minecraftservices.com/minecraft/profile" CACHE STRING "Game profile")
set(VEXMOR_VERSION_MANIFEST_URL "https://piston-meta.mojang.com/mc/game/version_manifest_v2.json" CACHE STRING "Mojang version manifest")
set(VEXMOR_ASSET_BASE_URL "https://resources.download.minecraft.net" CACHE STRING "Mojang asset objects")
set(VEXMOR_SESSION_PROFILE_URL "https://sessionserver.mojang.com/session/minecraft/profile/" CACHE STRING "Session server profile endpoint; the profile id is appended")
set(VEXMOR_TEXTURE_BASE_URL "https://textures.minecraft.net/" CACHE STRING "Texture host: https, host, then a slash")
# A file published without its size is still read only this far (bytes, 2 GiB): past it the
# download is thrown away as the wrong size.
set(VEXMOR_UNSIZED_DOWNLOAD_LIMIT "2147483648" CACHE STRING "Most bytes a download without a published size may have")

# Not a service address but a bound: how much of the game's output one run's launcher.log takes.
set(VEXMOR_GAME_LOG_LIMIT_MIB "64" CACHE STRING "MiB of the game's output that launcher.log keeps per run")
if(NOT VEXMOR_GAME_LOG_LIMIT_MIB MATCHES "^[1-9][0-9]*$")
  message(FATAL_ERROR "VEXMOR_GAME_LOG_LIMIT_MIB is a whole number of MiB, not ${VEXMOR_GAME_LOG_LIMIT_MIB}")
endif()
