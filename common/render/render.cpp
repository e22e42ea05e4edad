#include "render/render.h"

#include "image/bitmap.h"

#include <cstdio>
#include <cstring>
#include <vector>


bool is_time_door(int32_t era, int x, int y) {
    if (era < 0 || era > 4) return false;
    for (const TimeDoor& door : time_door_table[era])
        if (door.x == x && door.y == y) return true;
    return false;
}

namespace {

// The code drawn at (x, y) after the monster table has had its say; the
// slot whose person or monster (or, with no_npcs, the ground beneath it)
// that is goes to `chosen`, -1 where the map's own code stays.
int resolve_code(const RenderEntry& entry, const MapBlock& block, int x, int y, const RenderOptions& options,
                 std::vector<MapDifference>* differences, int& chosen) {
    chosen = -1;
    const int code = block.tile_codes[64 * y + x];
    const MonsterTable& m = block.monsters;
    for (int slot = 0; slot < 32; ++slot) {
        if (m.monster_tile[slot] == 0 || m.monster_x[slot] != x || m.monster_y[slot] != y) continue;
        if (m.monster_tile[slot] != code) {
            char line[160];
            std::snprintf(line, sizeof line, "%s[%2.1d] (%2.1d,%2.1d) %02X:%d -> %02X:%d/%02X:%d %s", entry.map_file,
                          slot, m.monster_x[slot], m.monster_y[slot], code >> 2, code & 3, m.monster_tile[slot] >> 2,
                          m.monster_tile[slot] & 3, m.under_tile[slot] >> 2, m.under_tile[slot] & 3, entry.title);
            std::printf("%s\n", line);
            if (differences != nullptr) differences->push_back(MapDifference{slot, x, y, line});
            if (entry.trust_map != 0 && !options.ignore_diff) continue;
        }
        chosen = slot;
        return options.no_npcs ? m.under_tile[slot] : m.monster_tile[slot];
    }
    return code;
}

// The rows of one tile; the widths of the releases' tiles copy without a
// call per row.
template <size_t width>
void copy_rows(uint8_t* target, size_t target_stride, const uint8_t* source, size_t source_stride, size_t rows) {
    for (size_t r = 0; r < rows; ++r, target += target_stride, source += source_stride) std::memcpy(target, source, width);
}

void copy_rows(uint8_t* target, size_t target_stride, const uint8_t* source, size_t source_stride, size_t rows,
               size_t width) {
    for (size_t r = 0; r < rows; ++r, target += target_stride, source += source_stride) std::memcpy(target, source, width);
}

// A 4-bit map bound for a bitmap file, of tiles an even number of pixels
// wide, is drawn straight into the file's rows, each tile row packed once.
// True when drawn so (false also when memory for the rows runs out: the
// pixels are drawn then).
bool draw_file_rows(MapImage& image, const TileSheet& sheet, PageArena* arena) {
    const size_t w = static_cast<size_t>(sheet.tile_width);
    const size_t h = static_cast<size_t>(sheet.tile_height);
    if (!file_rows_fit(image, w, h) || sheet.bytes_per_pixel != 1) return false;
    const size_t sheet_row = 16 * w;
    PageBuffer packed;  // tile t, row r at (t * h + r) * w / 2
    uint16_t cells[64][64];
    if (!packed.resize(64 * h * (w / 2))) return false;
    for (size_t t = 0; t < 64; ++t)
        pack_tile(sheet.pixels.data() + (t / 16) * h * sheet_row + (t % 16) * w, sheet_row, w, h,
                  packed.data() + t * h * (w / 2));
    for (size_t y = 0; y < 64; ++y)
        for (size_t x = 0; x < 64; ++x) cells[y][x] = image.tile_grid[y][x];
    return draw_packed_cells(image, packed.data(), w, h, cells, arena);
}

// The sheet must hold 64 tiles and the image 64 x 64 of them; with records
// that do not agree nothing is drawn rather than read or written outside
// them.
bool grid_fits(const MapImage& image, const TileSheet& sheet) {
    const size_t w = sheet.tile_width > 0 ? static_cast<size_t>(sheet.tile_width) : 0;
    const size_t h = sheet.tile_height > 0 ? static_cast<size_t>(sheet.tile_height) : 0;
    const size_t b = sheet.bytes_per_pixel > 0 ? static_cast<size_t>(sheet.bytes_per_pixel) : 0;
    return sheet.pixels.size() >= 16 * w * b * 4 * h && image.pixels.size() >= 64 * w * b * 64 * h;
}

}  // namespace

void pack_tile(const uint8_t* pixels, size_t stride, size_t w, size_t h, uint8_t* packed) {
    for (size_t r = 0; r < h; ++r, pixels += stride, packed += w / 2) pack_nibbles(pixels, packed, w);
}

bool file_rows_fit(const MapImage& image, size_t w, size_t h) {
    return image.bit_count == 4 && w > 0 && w % 2 == 0 && image.width == 64 * w && image.height == 64 * h;
}

bool draw_packed_cells(MapImage& image, const uint8_t* packed, size_t w, size_t h, const uint16_t (&cells)[64][64],
                       PageArena* arena) {
    const size_t half = w / 2;  // bytes of one packed tile row
    const size_t stride = (64 * half + 3) & ~size_t{3};
    // Padding, where any, stays 0: every map of a run has the same size.
    if (!image.file_rows.resize(stride * image.height, arena)) return false;
    for (size_t y = 0; y < 64; ++y) {
        // The first packed row of each cell's tile, found once for its h rows.
        const uint8_t* tiles[64];
        for (size_t x = 0; x < 64; ++x) tiles[x] = packed + cells[y][x] * h * half;
        for (size_t r = 0; r < h; ++r) {
            uint8_t* row = image.file_rows.data() + (image.height - 1 - (y * h + r)) * stride;
            const size_t at = r * half;
            if (half == 8) {
                for (size_t x = 0; x < 64; ++x) std::memcpy(row + 8 * x, tiles[x] + at, 8);
            } else if (half == 16) {
                for (size_t x = 0; x < 64; ++x) std::memcpy(row + 16 * x, tiles[x] + at, 16);
            } else {
                for (size_t x = 0; x < 64; ++x) std::memcpy(row + half * x, tiles[x] + at, half);
            }
        }
    }
    return true;
}

NotDrawn report_misfit(const char* title) {
    std::printf("error: map '%s' does not fit the tile sheet\n", title);
    return NotDrawn{};
}

bool map_fits(const MapImage& image, const TileSheet& sheet, const char* title) {
    if (grid_fits(image, sheet)) return true;
    report_misfit(title);
    return false;
}

namespace {

// The cells some monster slot names: only they need the table looked at.
void find_slot_cells(const MapBlock& block, const RenderOptions& options, bool (&has_slot)[64][64]) {
    if (options.no_mon_files) return;
    const MonsterTable& m = block.monsters;
    for (int slot = 0; slot < 32; ++slot) {
        if (m.monster_tile[slot] != 0 && m.monster_x[slot] < 64 && m.monster_y[slot] < 64)
            has_slot[m.monster_y[slot]][m.monster_x[slot]] = true;
    }
}

}  // namespace

void choose_map_tiles(MapImage& image, const RenderEntry& entry, const MapBlock& block, const RenderOptions& options,
                      std::vector<MapDifference>* differences) {
    bool has_slot[64][64] = {};
    find_slot_cells(block, options, has_slot);
    // The tile of every cell, the cells taken in reading order (the order
    // of the difference lines).
    for (int y = 0; y < 64; ++y) {
        for (int x = 0; x < 64; ++x) {
            int slot = -1;
            const int code = has_slot[y][x] ? resolve_code(entry, block, x, y, options, differences, slot)
                                            : block.tile_codes[64 * y + x];
            int tile = code >> 2;
            if (options.time_doors && is_time_door(entry.era, x, y)) tile = time_door_tile;
            image.tile_grid[y][x] = static_cast<uint8_t>(tile);
        }
    }
}

void choose_map_layers(MapLayers& layers, const RenderEntry& entry, const MapBlock& block,
                       const RenderOptions& options, std::vector<MapDifference>* differences) {
    bool has_slot[64][64] = {};
    find_slot_cells(block, options, has_slot);
    const MonsterTable& m = block.monsters;
    layers.has_shores = false;
    for (int y = 0; y < 64; ++y) {
        for (int x = 0; x < 64; ++x) {
            int slot = -1;
            const int code = has_slot[y][x] ? resolve_code(entry, block, x, y, options, differences, slot)
                                            : block.tile_codes[64 * y + x];
            uint16_t ground = static_cast<uint16_t>(code >> 2);
            uint16_t people = MapLayers::none;
            if (slot >= 0) {
                // A person or monster stands on the ground its slot names.
                ground = static_cast<uint16_t>(m.under_tile[slot] >> 2);
                if (!options.no_npcs) people = static_cast<uint16_t>(m.monster_tile[slot] >> 2);
            }
            if (options.time_doors && is_time_door(entry.era, x, y)) {
                ground = time_door_tile;
                people = MapLayers::none;
            }
            layers.ground[y][x] = ground;
            layers.shores[y][x] = MapLayers::none;
            layers.people[y][x] = people;
        }
    }
}

MapRows render_map(MapImage& image, const TileSheet& sheet, const RenderEntry& entry, const MapBlock& block,
                   const RenderOptions& options, std::vector<MapDifference>* differences, DrawTarget target,
                   PageArena* arena) {
    if (!map_fits(image, sheet, entry.title)) return NotDrawn{};
    choose_map_tiles(image, entry, block, options, differences);
    if (target == DrawTarget::bitmap_file && draw_file_rows(image, sheet, arena))
        return FileRows{image.file_rows.data(), image.file_rows.size()};
    draw_tile_grid(image, sheet);
    return DrawnPixels{};
}

bool draw_tile_grid(MapImage& image, const TileSheet& sheet) {
    if (!grid_fits(image, sheet)) return false;
    const size_t w = static_cast<size_t>(sheet.tile_width);
    const size_t h = static_cast<size_t>(sheet.tile_height);
    const size_t tile_bytes = w * static_cast<size_t>(sheet.bytes_per_pixel);
    const size_t sheet_row = 16 * tile_bytes;
    const size_t image_row = 64 * tile_bytes;
    for (size_t y = 0; y < 64; ++y) {
        for (size_t x = 0; x < 64; ++x) {
            const size_t tile = image.tile_grid[y][x];
            const uint8_t* source = sheet.pixels.data() + (tile / 16) * h * sheet_row + (tile % 16) * tile_bytes;
            uint8_t* target = image.pixels.data() + y * h * image_row + x * tile_bytes;
            switch (tile_bytes) {
                case 16: copy_rows<16>(target, image_row, source, sheet_row, h); break;
                case 28: copy_rows<28>(target, image_row, source, sheet_row, h); break;
                default: copy_rows(target, image_row, source, sheet_row, h, tile_bytes); break;
            }
        }
    }
    return true;
}

uint32_t same_pair_above(const MapImage& image, uint32_t tile_height, uint32_t pair) {
    if (tile_height == 0 || tile_height % 2 != 0) return pair;
    const uint64_t cell_row = 2 * static_cast<uint64_t>(pair) / tile_height;
    if (cell_row == 0 || cell_row >= 64) return pair;
    const bool repeated = std::memcmp(image.tile_grid[cell_row], image.tile_grid[cell_row - 1], 64) == 0;
    return repeated ? pair - tile_height / 2 : pair;
}

bool map_line_fits(const MapImage& image, const TileSheet& sheet) {
    return grid_fits(image, sheet) && sheet.bytes_per_pixel == 1 &&
           image.width == 64 * static_cast<uint32_t>(sheet.tile_width) &&
           image.height == 64 * static_cast<uint32_t>(sheet.tile_height);
}

void draw_map_line(const MapImage& image, const TileSheet& sheet, uint32_t y, uint8_t* line) {
    const size_t w = static_cast<size_t>(sheet.tile_width);
    const size_t h = static_cast<size_t>(sheet.tile_height);
    const uint8_t* const sheet_line = sheet.pixels.data() + (y % h) * 16 * w;  // row y mod h of the sheet's first tiles
    const uint8_t* const cells = image.tile_grid[y / h];
    auto source = [&](size_t tile) { return sheet_line + (tile / 16) * h * 16 * w + (tile % 16) * w; };
    if (w == 28) {
        for (size_t x = 0; x < 64; ++x) std::memcpy(line + 28 * x, source(cells[x]), 28);
    } else {
        for (size_t x = 0; x < 64; ++x) std::memcpy(line + w * x, source(cells[x]), w);
    }
}
