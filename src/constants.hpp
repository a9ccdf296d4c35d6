#pragma once
// Facts of this build that every module may use.

#include <cstdint>
#include <string_view>

namespace vexmor {

inline constexpr std::string_view LAUNCHER_VERSION = "0.1.1";
// This build's key under "platforms" in the release manifest.
inline constexpr std::string_view PLATFORM_KEY = "macos-x86_64";
inline constexpr std::string_view MINECRAFT_VERSION = "1.8.9";
inline constexpr std::string_view ASSET_INDEX_ID = "1.8";
// An account whose token expires sooner than this is refreshed before use.
inline constexpr std::uint64_t REFRESH_MARGIN_SECS = 60;
// The platform names the start-up log line gives.
inline constexpr std::string_view SYSTEM_NAME = "macos";
inline constexpr std::string_view PROCESSOR_NAME = "x86_64";

} // namespace vexmor
