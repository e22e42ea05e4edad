// The files of the IBM PC release, read from the game directory or from the
// root directory of a floppy image of it.
#pragma once

#include <cstddef>
#include <cstdint>

#include "catalogue.h"
#include "disk/fat12.h"
#include "maps/map_selection.h"
#include "render/render.h"

namespace pc {

// Where the game's files come from. `data_path` is the directory (the
// current one when null) or the image file.
struct GameFiles {
    const char* data_path = nullptr;
    bool from_image = false;
    fat12::DiskImage image;  // read when from_image
};

// A DATA-PATH naming an existing regular file is a floppy image and is read
// now; anything else is a directory, looked at only when a file is read.
// Returns 0, or -1 after "error: unsupported image 'PATH': WHY".
int open_game_files(GameFiles& files, const char* data_path);

// Reads `count` bytes of the file `name` into `buffer`, from its start or
// from `offset`. Returns 0 or -1 after "error: open '%s'", "error: seek '%s'
// 0x%X" or "error: read '%s'" with DATA-PATH and the name joined (also for
// an image: the messages are the same either way).
int read_data_file(const GameFiles& files, const char* name, uint8_t* buffer, std::size_t count, long offset = 0);

// Reads the MAP and then the MON file of every selected catalogue entry, in
// catalogue order, into blocks[0..30]; the other maps' files are not opened.
// Returns 0, or -1 after the first failure.
int read_map_data(const GameFiles& files, const MapCatalogue& catalogue, MapBlock* blocks,
                  const MapSelection& selected = all_maps);

}  // namespace pc
