// The MAP and MON files of the IBM PC release, read from the game directory.
#pragma once

#include <cstddef>
#include <cstdint>

#include "catalogue.h"
#include "map_selection.h"
#include "render.h"

namespace pc {

// Reads `count` bytes of the file `name` in `data_path` (the current
// directory when null) into `buffer`, from its start or from `offset`.
// Returns 0 or -1 after "error: open '%s'", "error: seek '%s' 0x%X" or
// "error: read '%s'" with the joined path.
int read_data_file(const char* data_path, const char* name, uint8_t* buffer, std::size_t count, long offset = 0);

// Reads the MAP and then the MON file of every selected catalogue entry, in
// catalogue order, into blocks[0..30]; the other maps' files are not opened.
// Returns 0, or -1 after the first failure.
int read_map_data(const char* data_path, const MapCatalogue& catalogue, MapBlock* blocks,
                  const MapSelection& selected = all_maps);

}  // namespace pc
