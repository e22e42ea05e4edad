// One run of ostrune: tiles, image, all map data, then each map rendered and
// written in catalogue order.
#pragma once

#include "options.h"

namespace pc {

// Returns the exit status: 0 once all 31 bitmap files are written, else 1.
int run_ostrune(const Settings& settings);

}  // namespace pc
