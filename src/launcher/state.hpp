#pragma once
// The small enumerations of the main window's state, kept apart from the entity so that pure
// helpers and tests can use them without the UI layer.

#include <cstdint>

namespace vexmor::launcher {

// Which screen the main window shows. The values are those the start routine and the sign-in
// flow pass around; any value not named here is drawn as New.
enum class LoginState : std::uint8_t {
    New = 0,
    Existing = 1,
    Busy = 2,
    Failed = 3,
    SignedIn = 255,
};

// What the primary button does; None keeps it disabled.
enum class PlayAction : std::uint8_t {
    None = 0,
    Download = 1,
    Build = 2,
    Play = 3,
};

// What the window's one release check has found so far. Until it has answered, nothing is known
// about published builds, so the play state cannot say that none is published.
enum class ReleaseCheck : std::uint8_t {
    Pending,
    Failed, // the manifest could not be read or verified
    Answered,
};

// The home view's tabs.
enum class Tab : std::uint8_t {
    Home = 0,
    Log = 1,
};

} // namespace vexmor::launcher
