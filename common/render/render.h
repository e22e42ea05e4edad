// Drawing one map of 64 x 64 tile codes with its monster table (the IBM PC
// and Apple II releases share this data form).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "image/image.h"

// 32 slots as parallel arrays.
struct MonsterTable {
    uint8_t monster_x[32];
    uint8_t monster_y[32];
    uint8_t unused1[32];
    uint8_t monster_tile[32];  // 0 marks an empty slot
    uint8_t under_tile[32];
    uint8_t unused2[96];
};

struct MapBlock {
    uint8_t tile_codes[4096];  // byte 64 * y + x; tile index = code / 4
    MonsterTable monsters;
};
static_assert(sizeof(MonsterTable) == 256);
static_assert(sizeof(MapBlock) == 4352);

struct TimeDoor {
    int32_t x;
    int32_t y;
};

// Four door positions for each era 0-4 (Legends, Pangea, B.C., A.D., Aftermath).
inline constexpr TimeDoor time_door_table[5][4] = {
    {{29, 56}, {31, 56}, {33, 56}, {35, 56}},
    {{34, 8}, {47, 28}, {20, 37}, {36, 56}},
    {{16, 16}, {19, 52}, {42, 24}, {48, 24}},
    {{28, 12}, {33, 23}, {20, 52}, {56, 52}},
    {{8, 11}, {18, 23}, {52, 24}, {50, 34}},
};

constexpr int time_door_tile = 48;

// True when (x, y) is one of the four doors of `era` (false for era < 0).
bool is_time_door(int32_t era, int x, int y);

// How a run draws its maps: the choices of its command line.
struct RenderOptions {
    bool time_doors = false;    // the four time doors of an Earth surface
    bool no_npcs = false;       // the tile under each person or monster instead
    bool no_mon_files = false;  // the map's own tiles; the monster table is not read
    bool ignore_diff = false;   // where map and monster table disagree, the table wins on every map
    bool no_shores = false;     // PC-98 maps: no shore overlays
};

// What the renderer reads of a catalogue entry; the programs' entries place
// these fields differently, so the template below picks them by name.
struct RenderEntry {
    int32_t era;
    int32_t trust_map;
    const char* map_file;
    const char* title;
};

// A monster slot that disagrees with the map's tile at its place, and the
// line printed for it.
struct MapDifference {
    int32_t slot;
    int32_t x;
    int32_t y;
    std::string line;  // without the line end
};

// Where a render draws: into the image's pixels, or, for a map bound for a
// BMP file, straight into the file's rows where it can.
enum class DrawTarget { pixels, bitmap_file };

// True when the sheet holds 64 tiles and the image 64 x 64 of them; else
// false after "error: map '<title>' does not fit the tile sheet".
bool map_fits(const MapImage& image, const TileSheet& sheet, const char* title);
// The line of a map that does not fit; returns NotDrawn.
NotDrawn report_misfit(const char* title);

// Chooses the tile of every cell (image.tile_grid) and prints one difference
// line for each monster slot that disagrees with the map; with
// `differences`, each is also appended there.
void choose_map_tiles(MapImage& image, const RenderEntry& entry, const MapBlock& block, const RenderOptions& options,
                      std::vector<MapDifference>* differences = nullptr);

// The same choice as layers (tile numbers of the sheet): where a slot's
// person or monster is drawn, the ground its slot names beneath it
// (MapLayers::people left empty with no_npcs), a time door alone in its
// cell; the same difference lines.
void choose_map_layers(MapLayers& layers, const RenderEntry& entry, const MapBlock& block,
                       const RenderOptions& options, std::vector<MapDifference>* differences = nullptr);

// Chooses the tiles and draws the map (`image` sized 64 tiles by 64 from
// `sheet`): a 4-bit map of tiles an even number of pixels wide bound for a
// bitmap file straight into image.file_rows (from `arena` where given), else
// into the pixels. NotDrawn after the line of report_misfit.
MapRows render_map(MapImage& image, const TileSheet& sheet, const RenderEntry& entry, const MapBlock& block,
                   const RenderOptions& options, std::vector<MapDifference>* differences = nullptr,
                   DrawTarget target = DrawTarget::pixels, PageArena* arena = nullptr);

// For renderers that draw 4-bit maps straight into a bitmap file's rows
// (MapImage::file_rows). pack_tile packs `h` rows of a tile `w` pixels wide
// (`w` even; rows `stride` bytes apart, one byte a pixel) with pack_nibbles,
// `w` / 2 bytes a row.
void pack_tile(const uint8_t* pixels, size_t stride, size_t w, size_t h, uint8_t* packed);
// True when the image is 4-bit and exactly 64 x 64 cells of w x h, `w` even.
bool file_rows_fit(const MapImage& image, size_t w, size_t h);
// The file's rows in image.file_rows, bottom row first, cell (x, y) showing
// packed tile cells[y][x] (tile t, row r at (t * h + r) * w / 2 of
// `packed`). False when memory for the rows runs out.
bool draw_packed_cells(MapImage& image, const uint8_t* packed, size_t w, size_t h, const uint16_t (&cells)[64][64],
                       PageArena* arena);

// For the lines of the tiles render_map chose, drawn line by line: of line
// pair `pair` (lines 2 x pair, 2 x pair + 1), the same pair of the cell row
// above where that row of cells shows the same tiles, else the pair itself.
// Tiles an odd number of lines high have no such pairs.
uint32_t same_pair_above(const MapImage& image, uint32_t tile_height, uint32_t pair);

// Draws the pixels of the tiles render_map chose. False, with nothing
// drawn, when the map does not fit (see map_fits).
bool draw_tile_grid(MapImage& image, const TileSheet& sheet);

// True when draw_map_line can draw the image's lines: one byte a pixel,
// exactly 64 x 64 tiles of the sheet.
bool map_line_fits(const MapImage& image, const TileSheet& sheet);
// Line y of the map as drawn, `image.width` bytes at `line`, from the tiles
// render_map chose; the pixels are not read.
void draw_map_line(const MapImage& image, const TileSheet& sheet, uint32_t y, uint8_t* line);

// The same, the fields of any catalogue entry picked by name.
template <class Entry>
RenderEntry render_entry(const Entry& entry) {
    return RenderEntry{entry.era, entry.trust_map, entry.map_file, entry.title};
}
template <class Entry>
MapRows render_map(MapImage& image, const TileSheet& sheet, const Entry& entry, const MapBlock& block,
                   const RenderOptions& options, std::vector<MapDifference>* differences = nullptr,
                   DrawTarget target = DrawTarget::pixels, PageArena* arena = nullptr) {
    return render_map(image, sheet, render_entry(entry), block, options, differences, target, arena);
}
