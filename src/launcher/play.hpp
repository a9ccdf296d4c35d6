#pragma once
// The primary button's meaning: what the bottom bar offers (download, build or play) follows
// from the signed-in account, the release waiting to be downloaded, the installed game version
// and the built game files. Main thread only.

#include <cstdint>

#include "launcher/launcher.hpp"

namespace vexmor::launcher {

// Whether the release check's manifest failed; it only picks the status shown when nothing is
// installed.
enum class Offline : std::uint8_t {
    No,
    Yes,
};

// Recomputes `play.action`, `play.button_label` and `play.status`, and nothing else; asks for no repaint.
void refresh_play_state(Launcher& launcher, Offline offline);

// The primary button is enabled exactly when it has something to do, no download, build or
// launch runs and no game is recorded as running.
[[nodiscard]] bool primary_button_enabled(const Launcher& launcher);

} // namespace vexmor::launcher
