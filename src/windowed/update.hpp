#pragma once
// The launcher-update window: offers a newer published launcher (version, date, file name, size
// and notes) with one button, Confirm, which downloads the build on a worker thread and hands
// over to the self-update swap, after which the application quits. A failure is shown in the
// status line and Confirm can be pressed again. This header has the window and its entity;
// Confirm's download and hand-over are in update_download.hpp. The Update entity is main
// thread only.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "headless/release/documents.hpp"
#include "sys/result.hpp"
#include "ui/element.hpp"
#include "ui/entity.hpp"
#include "ui/window.hpp"

namespace vexmor::ui {
class App;
} // namespace vexmor::ui

namespace vexmor::update {

namespace fs = std::filesystem;

inline constexpr float UPDATE_WIDTH = 312;
inline constexpr float UPDATE_HEIGHT = 197;

struct Update {
    release::ReleaseEntry info;  // the offered build
    std::string status = "Ready"; // "Downloading... {}%" or an error text later
    bool busy = false;           // a download or swap runs; Confirm is disabled

    ui::Element render(ui::Window& window, ui::Context<Update>& cx);
};

// 312 x 197 centred, "Vexmor Launcher Update", neither resizable nor minimizable.
[[nodiscard]] ui::WindowOptions update_window_options();

// Opens the update window offering `entry`, returning the window and its entity; when the
// window cannot be opened nothing is shown and the failure says why.
struct UpdateWindow {
    ui::WindowHandle window;
    ui::WeakEntity<Update> update;
};
[[nodiscard]] Result<UpdateWindow> open_update(ui::App& app, release::ReleaseEntry entry);

// ---- the values the window shows ----

// One text at its place: a row centred vertically, never wrapping, line height the place's
// height, #EEE8DE, weight 700 when bold.
struct TextLabelOptions {
    std::string text {};
    ui::Rect place {};
    float text_size = 12;
    bool bold = false;
};
[[nodiscard]] ui::Element text_label(TextLabelOptions options);
// "YYYY-MM-DD" (UTC) of a Unix time; 0 gives 1970-01-01.
[[nodiscard]] std::string release_date_text(std::uint64_t published);
// The part of the file after its last '/', without any "-<platform key>".
[[nodiscard]] std::string shown_file_name(std::string_view file);

} // namespace vexmor::update
