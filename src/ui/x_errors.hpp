#pragma once
// One X error that SDL's X11 video causes and that is harmless, kept from ending the process.
// Main thread, before SDL's video starts (SDL's own handler then hands errors on to this one).

namespace vexmor::ui {

void install_x_error_filter();

} // namespace vexmor::ui
