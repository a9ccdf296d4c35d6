// FIXME: the update window (its Update entity, layout, Confirm, download and hand-over) replaces
// this; until then a newer launcher is only reported in the log by the release check.

#include "update.hpp"

namespace vexmor::update {

void open_update_window(ui::App&, release::ReleaseEntry) { }

} // namespace vexmor::update
