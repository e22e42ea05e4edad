// One run of karsvik: the tile and mask sheets from the floppy image or from
// bitmaps, MAP.DAT and HEAP.DAT of the image, each map drawn and written in
// catalogue order.
#pragma once

#include "options.h"

namespace pc98 {

// Returns the exit status: 0 once every chosen map is written, else 1.
int run_karsvik(const Settings& settings);

}  // namespace pc98
