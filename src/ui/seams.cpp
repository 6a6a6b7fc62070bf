#include "ui/seams.hpp"

namespace zepa::ui::seams {

// No update has been looked for without the updater.
UpdateStatus update_status() { return {}; }

bool installed() { return false; }

}  // namespace zepa::ui::seams
