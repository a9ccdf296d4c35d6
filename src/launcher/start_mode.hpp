#pragma once
// How the windowed launcher starts: the --screen preview name and the start mode. The
// installed app bundle and a copy run from a build output folder open the launcher itself;
// any other copy opens the setup wizard, which offers to install it. Pure functions over the
// facts they are given; `read_start_facts` gathers those facts from the system. The flags
// and the way they are looked for are the command line's (headless/cli/flags.hpp).
// Thread-safe.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace vexmor::launcher {

enum class StartMode : std::uint8_t {
    Setup = 0,
    Uninstall = 1,
    Launcher = 2,
};

struct PreviewName {
    std::string name; // "login" when none was given
    bool given = false;
};

// The argument after the first "--screen", whatever it holds; "login" (not given) when there is
// no "--screen" or the first one is the last argument. A later "--screen" is never looked at.
[[nodiscard]] PreviewName preview_name(const std::vector<std::string>& arguments);

// What the start mode depends on besides the arguments.
struct StartFacts {
    // The running executable; none when the system cannot tell.
    std::optional<std::filesystem::path> executable;
    // The executable is the installed bundle's executable (resolved paths compared).
    bool installed_copy = false;
    // VEXMOR_HOME is set, whatever its value.
    bool home_set = false;
};

// True when a component of the path is "target" or "deps", begins with "target-" or ends with
// "-target": the launcher is running from a build output folder.
[[nodiscard]] bool is_build_output_path(const std::filesystem::path& executable);

// The first rule that matches: "--uninstall"; the installed copy; VEXMOR_HOME set; "--portable"
// or "--screen"; a build output folder; else Setup.
[[nodiscard]] StartMode choose_start_mode(const std::vector<std::string>& arguments, const StartFacts& facts);

// The executable path, whether it is the installed copy, and whether VEXMOR_HOME is set.
[[nodiscard]] StartFacts read_start_facts();

} // namespace vexmor::launcher
