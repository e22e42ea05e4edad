// The atlas: beside a run's maps, a page that opens from the folder in a
// browser (file://, no server, no network) with an overview of the maps and
// a viewer (Leaflet, built into the program) that zooms, shows the tile under
// the pointer, the monster tables, the difference lines and the time doors.
//
// Files written into the output folder:
//   index.html, atlas.js, atlas.css          the page
//   leaflet.js, leaflet.css, leaflet-LICENSE.txt
//   atlas-data.json                           what the page knows of each map
//                                             (its fields: docs/atlas-data.md)
//   atlas-data.js                             the same, as a script (file://
//                                             pages cannot fetch JSON)
//   atlas-releases.js                         the sibling folders that hold an atlas
//   thumbnails/u2.NAME.png                    a small picture of each map (thumbnail.h)
// When the folder's parent holds two or more such folders (-o atlas/pc,
// -o atlas/pc98, ...), every one of them gets the list of all, and the
// parent gets an index.html linking them.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "image/image.h"
#include "png/png.h"
#include "render/render.h"

// One person or monster of a map's table.
struct AtlasMonster {
    int32_t slot;
    int32_t x;
    int32_t y;
    int32_t tile;     // the code the table gives it
    int32_t beneath;  // the code of the ground it stands on
};

struct AtlasMap {
    int32_t map = 0;  // catalogue index
    std::string file; // the image's file name, without folder
    std::string thumbnail;  // its thumbnail's file, inside the folder ("thumbnails/NAME.png")
    uint32_t width = 0;
    uint32_t height = 0;
    std::array<uint8_t, 4096> codes{};  // the map's own codes, 64 * y + x
    std::vector<AtlasMonster> monsters;
    std::vector<MapDifference> differences;
};

// What a release calls itself in the atlas.
struct AtlasRelease {
    const char* program;  // "ostrune"
    const char* label;    // "IBM PC"
    bool code_frames;     // a code is tile * 4 + frame (else the code is the tile)
};

struct Atlas {
    AtlasRelease release{};
    int32_t tile_width = 0;
    int32_t tile_height = 0;
    bool time_doors_drawn = false;
    std::vector<AtlasMap> maps;  // catalogue order
};

// False when the program was built without the viewer.
bool atlas_available();

// The codes and the monster table of a map in the data form the IBM PC and
// Apple II releases share (empty slots left out).
void record_map_block(const MapBlock& block, AtlasMap& map);

// The format_version of the atlas-data.json written; raised when a field
// changes its meaning or goes away.
inline constexpr int atlas_format_version = 1;

// The content of atlas-data.json.
std::string atlas_json(const Atlas& atlas);

// Writes the atlas files into `folder` (none = the current folder) and, where
// the folder has siblings with an atlas, updates the lists. Returns 0, or -1
// after "error: write atlas file '%s'" (a file of the folder or the parent's
// page) or "error: write atlas file '%s': %s" (a sibling's list, and why).
int write_atlas(const char* folder, const Atlas& atlas);

// Writes a map's thumbnail (24 bits) as the PNG file `map.thumbnail` inside
// `folder` (none = the current folder), making its subfolder where needed,
// as soon as the map is done, in the small form written quickly
// (PngCompression::light). Returns 0, or -1 after the PNG writer's
// message and "error: write atlas file '%s'".
int write_thumbnail(const char* folder, const AtlasMap& map, const MapImage& thumbnail, PngScratch& scratch);
