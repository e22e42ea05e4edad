// One run of tolbern: the tiles from SHAPES on the player master disk or from
// a shape bitmap, the MAP and MON files of both disks, then each map drawn,
// coloured as the Apple II shows it and written, in catalogue order.
#pragma once

#include "options.h"

namespace apple2 {

// Returns the exit status: 0 once every chosen map is written, else 1.
int run_tolbern(const Settings& settings);

}  // namespace apple2
