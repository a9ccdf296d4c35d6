#pragma once
// Facts of this build that every module may use.

#include <string_view>

#include "version.hpp"

namespace vexmor {

// The project's version, as the build names it.
inline constexpr std::string_view LAUNCHER_VERSION = VEXMOR_PROJECT_VERSION;
// This build's key under "platforms" in the release manifest.
inline constexpr std::string_view PLATFORM_KEY = "macos-x86_64";
inline constexpr std::string_view MINECRAFT_VERSION = "1.8.9";
inline constexpr std::string_view ASSET_INDEX_ID = "1.8";
// The platform names the start-up log line gives.
inline constexpr std::string_view SYSTEM_NAME = "macos";
inline constexpr std::string_view PROCESSOR_NAME = "x86_64";

} // namespace vexmor
