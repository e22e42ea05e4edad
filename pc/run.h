// One run of ostrune: the tiles from an executable of the game directory or
// from a shape bitmap, the MAP and MON files of the 31 maps, each map drawn
// and written in catalogue order.
#pragma once

#include "options.h"

namespace pc {

// Returns the exit status: 0 once every chosen map is written, else 1.
int run_ostrune(const Settings& settings);

}  // namespace pc
