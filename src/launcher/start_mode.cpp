/*
 * Decides how the windowed launcher opens. read_start_facts gathers the executable path, whether
 * that file is the installed bundle's executable, and whether VEXMOR_HOME is set.
 * choose_start_mode then applies its rules to those facts and the arguments in a fixed order, and
 * preview_name picks the --screen value.
 */
#include "launcher/start_mode.hpp"

#include <cstdlib>

#include "headless/cli/flags.hpp"
#include "headless/install.hpp"
#include "sys/files.hpp"
#include "sys/text.hpp"

namespace vexmor::launcher {

using cli::has_argument;
namespace flag = cli::flag;

PreviewName preview_name(const std::vector<std::string>& arguments)
{
    const std::string* screen = cli::option_value(arguments, flag::SCREEN);
    if (!screen)
        return { "login", false };
    return { *screen, true };
}

bool is_build_output_path(const std::filesystem::path& executable)
{
    // Each path component is tested on its own, so a "target" folder anywhere above the executable
    // counts, as in /home/u/target/release/launcher, while a component such as "mytarget" does
    // not.
    for (const auto& component : executable) {
        // Components are made valid UTF-8 first so that a non-UTF-8 folder name can still be
        // compared.
        auto text = sys::to_valid_utf8(component.native());
        std::string_view view = text;
        if (view == "target" || view == "deps" || view.starts_with("target-") || view.ends_with("-target"))
            return true;
    }
    return false;
}

StartMode choose_start_mode(const std::vector<std::string>& arguments, const StartFacts& facts)
{
    // Checked first, so even the installed copy opens the uninstall wizard when asked to.
    if (has_argument(arguments, flag::UNINSTALL))
        return StartMode::Uninstall;
    if (facts.executable && facts.installed_copy)
        return StartMode::Launcher;
    if (facts.home_set)
        return StartMode::Launcher;
    if (has_argument(arguments, flag::PORTABLE) || has_argument(arguments, flag::SCREEN))
        return StartMode::Launcher;
    if (facts.executable && is_build_output_path(*facts.executable))
        return StartMode::Launcher;
    return StartMode::Setup;
}

StartFacts read_start_facts()
{
    StartFacts facts;
    if (auto executable = sys::executable_path(); executable.ok()) {
        facts.executable = executable.value();
        facts.installed_copy = install::same_file(*facts.executable, install::bundle_executable(install::installed_app_path()));
    }
    facts.home_set = std::getenv("VEXMOR_HOME") != nullptr;
    return facts;
}

} // namespace vexmor::launcher
