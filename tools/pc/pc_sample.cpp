// The sample IBM PC release (see pc_sample.h).
//
// Everything is drawn here from fixed seeds, so every run writes the same
// bytes: 64 tiles of our own (terrain, buildings, people, monsters, a time
// door), surface maps from smoothed noise with towns on them, and towns with
// walls, houses and people. The monster tables agree with the maps except at
// the few places listed in `disagreements`, which make ostrune print its
// difference lines.
#include "pc_sample.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "catalogue.h"
#include "render/render.h"

namespace pc {

namespace {

// ---------------------------------------------------------------- random

struct Random {
    uint64_t state;
    uint32_t next() {
        // splitmix64
        uint64_t z = (state += 0x9E3779B97F4A7C15ull);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
        return static_cast<uint32_t>((z ^ (z >> 31)) >> 32);
    }
    int below(int n) { return static_cast<int>(next() % static_cast<uint32_t>(n)); }
    double unit() { return next() / 4294967296.0; }
};

// ---------------------------------------------------------------- tiles

enum Color : uint8_t {
    black, blue, green, cyan, red, magenta, brown, light_grey,
    dark_grey, light_blue, light_green, light_cyan, light_red, light_magenta, yellow, white,
};

// Our tile numbers (the tile index; a map byte holds index * 4 + two free bits).
enum TileIndex : uint8_t {
    t_water, t_grass, t_forest, t_mountains, t_sand, t_brick, t_wall, t_town,
    t_castle, t_village, t_tower, t_sign, t_counter, t_door, t_lava, t_ice,
    // people
    t_guard, t_merchant, t_jester, t_king, t_lady, t_cleric, t_fighter, t_thief,
    t_wizard, t_bard, t_peasant, t_barmaid, t_sailor, t_pilot, t_oracle, t_child,
    // monsters and vehicles
    t_orc, t_skeleton, t_dragon, t_serpent, t_bat, t_ghost, t_devil, t_giant,
    t_slime, t_ship, t_horse, t_plane, t_rocket, t_spider, t_troll, t_wisp,
    t_time_door, t_bridge, t_shallows, t_crater, t_tree, t_flowers, t_cobbles, t_fence,
    t_altar, t_throne, t_bed, t_fountain, t_force_field, t_space, t_roof, t_floor,
};

using Tile = std::array<std::array<uint8_t, 16>, 16>;  // [y][x], palette index

void fill(Tile& t, uint8_t c) {
    for (auto& row : t) row.fill(c);
}
void rect(Tile& t, int x0, int y0, int x1, int y1, uint8_t c) {
    for (int y = std::max(y0, 0); y <= std::min(y1, 15); ++y)
        for (int x = std::max(x0, 0); x <= std::min(x1, 15); ++x) t[y][x] = c;
}
void disc(Tile& t, double cx, double cy, double r, uint8_t c) {
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 16; ++x)
            if ((x - cx) * (x - cx) + (y - cy) * (y - cy) <= r * r) t[y][x] = c;
}
void ellipse(Tile& t, double cx, double cy, double rx, double ry, uint8_t c) {
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 16; ++x) {
            const double dx = (x - cx) / rx, dy = (y - cy) / ry;
            if (dx * dx + dy * dy <= 1.0) t[y][x] = c;
        }
}
void speckle(Tile& t, uint8_t c, double density, Random& rng) {
    for (auto& row : t)
        for (auto& p : row)
            if (rng.unit() < density) p = c;
}
// A mountain peak: a triangle from (cx, top) widening to the bottom row.
void peak(Tile& t, int cx, int top, double slope, uint8_t body, uint8_t shade, uint8_t snow) {
    for (int y = top; y < 16; ++y) {
        const int half = static_cast<int>((y - top) * slope);
        for (int x = cx - half; x <= cx + half; ++x) {
            if (x < 0 || x > 15) continue;
            t[y][x] = y < top + 3 ? snow : (x > cx ? shade : body);
        }
    }
}
void grass(Tile& t, Random& rng) {
    fill(t, green);
    speckle(t, light_green, 0.12, rng);
}
void brick(Tile& t) {
    fill(t, dark_grey);
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 16; ++x)
            if (y % 4 == 3 || (x + (y / 4 % 2) * 4) % 8 == 0) t[y][x] = light_grey;
}
void wall(Tile& t) {
    fill(t, light_grey);
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 16; ++x)
            if (y % 5 == 4 || (x + (y / 5 % 2) * 3) % 6 == 0) t[y][x] = dark_grey;
}

struct Figure {
    uint8_t body, legs, head, hat;  // hat 0 = none
    int long_robe;                  // 1 = robe to the feet
    uint8_t item;                   // colour of a held staff or sword, 0 = none
};

void person(Tile& t, const Figure& f) {
    fill(t, black);
    disc(t, 7.5, 3.0, 2.0, f.head);
    if (f.hat != 0) rect(t, 5, 0, 10, 1, f.hat);
    rect(t, 5, 6, 10, f.long_robe ? 14 : 10, f.body);
    rect(t, 3, 7, 12, 7, f.body);  // arms
    if (!f.long_robe) {
        rect(t, 5, 11, 6, 14, f.legs);
        rect(t, 9, 11, 10, 14, f.legs);
    }
    rect(t, 4, 15, 6, 15, f.legs);
    rect(t, 9, 15, 11, 15, f.legs);
    if (f.item != 0) rect(t, 13, 2, 13, 12, f.item);
}

// A beast: a body, a head, legs and eyes, steered by a few numbers.
void beast(Tile& t, uint8_t ground, uint8_t body, uint8_t eye, double width, int legs) {
    fill(t, ground);
    ellipse(t, 8, 9, width, 4, body);
    disc(t, 8 - width, 6, 2.5, body);
    t[5][static_cast<int>(7 - width)] = eye;
    t[5][static_cast<int>(9 - width)] = eye;
    for (int i = 0; i < legs; ++i) rect(t, 4 + i * 3, 12, 4 + i * 3, 15, body);
}

std::array<Tile, 64> draw_tiles() {
    std::array<Tile, 64> tiles{};
    Random rng{0x5eed0001};

    Tile& water = tiles[t_water];
    fill(water, blue);
    for (int y = 2; y < 16; y += 5)
        for (int x = 0; x < 16; ++x)
            if ((x + y) % 8 < 3) water[y + ((x + y) % 8 == 1 ? -1 : 0)][x] = light_blue;

    grass(tiles[t_grass], rng);

    Tile& forest = tiles[t_forest];
    grass(forest, rng);
    for (auto [cx, cy] : {std::pair{4.0, 5.0}, {11.5, 4.0}, {8.0, 11.0}}) {
        rect(forest, static_cast<int>(cx), static_cast<int>(cy) + 2, static_cast<int>(cx), static_cast<int>(cy) + 4,
             brown);
        disc(forest, cx, cy, 3.0, light_green);
        disc(forest, cx + 1, cy + 1, 1.2, green);
    }

    Tile& mountains = tiles[t_mountains];
    grass(mountains, rng);
    peak(mountains, 5, 2, 0.8, brown, dark_grey, white);
    peak(mountains, 11, 5, 0.7, brown, dark_grey, white);

    fill(tiles[t_sand], yellow);
    speckle(tiles[t_sand], brown, 0.1, rng);
    brick(tiles[t_brick]);
    wall(tiles[t_wall]);

    Tile& town = tiles[t_town];
    grass(town, rng);
    for (auto [x0, y0] : {std::pair{1, 3}, {9, 2}, {5, 9}}) {
        rect(town, x0, y0 + 3, x0 + 5, y0 + 6, light_grey);
        for (int i = 0; i < 3; ++i) rect(town, x0 + i, y0 + 2 - i, x0 + 5 - i, y0 + 2 - i, red);
        rect(town, x0 + 2, y0 + 5, x0 + 3, y0 + 6, black);
    }

    Tile& castle = tiles[t_castle];
    grass(castle, rng);
    rect(castle, 2, 5, 13, 14, light_grey);
    rect(castle, 1, 2, 4, 14, light_grey);
    rect(castle, 11, 2, 14, 14, light_grey);
    for (int x = 1; x <= 14; x += 2) castle[x < 5 || x > 10 ? 1 : 4][x] = light_grey;
    rect(castle, 6, 10, 9, 14, black);
    rect(castle, 7, 0, 7, 4, brown);
    rect(castle, 8, 0, 10, 1, yellow);

    Tile& village = tiles[t_village];
    grass(village, rng);
    for (auto [x0, y0] : {std::pair{1, 2}, {8, 8}}) {
        rect(village, x0 + 1, y0 + 3, x0 + 5, y0 + 6, brown);
        for (int i = 0; i < 3; ++i) rect(village, x0 + i, y0 + 2 - i + 1, x0 + 6 - i, y0 + 2 - i + 1, yellow);
        village[y0 + 5][x0 + 3] = black;
        village[y0 + 6][x0 + 3] = black;
    }

    Tile& tower = tiles[t_tower];
    grass(tower, rng);
    rect(tower, 5, 3, 10, 15, dark_grey);
    for (int x = 5; x <= 10; x += 2) tower[2][x] = dark_grey;
    rect(tower, 7, 11, 8, 15, black);
    rect(tower, 7, 6, 8, 7, yellow);

    Tile& sign = tiles[t_sign];
    grass(sign, rng);
    rect(sign, 7, 6, 8, 15, brown);
    rect(sign, 2, 2, 13, 7, yellow);
    rect(sign, 4, 4, 11, 4, brown);

    Tile& counter = tiles[t_counter];
    brick(counter);
    rect(counter, 0, 5, 15, 10, brown);
    rect(counter, 0, 5, 15, 5, yellow);

    Tile& door = tiles[t_door];
    wall(door);
    rect(door, 4, 2, 11, 15, brown);
    rect(door, 4, 2, 11, 2, dark_grey);
    door[9][10] = yellow;

    fill(tiles[t_lava], red);
    speckle(tiles[t_lava], light_red, 0.25, rng);
    speckle(tiles[t_lava], yellow, 0.06, rng);
    fill(tiles[t_ice], white);
    speckle(tiles[t_ice], light_cyan, 0.2, rng);

    const Figure figures[16] = {
        {light_grey, dark_grey, light_red, light_grey, 0, white},  // guard
        {yellow, brown, light_red, 0, 0, 0},                       // merchant
        {light_magenta, magenta, light_red, light_magenta, 0, 0},  // jester
        {red, red, light_red, yellow, 1, yellow},                  // king
        {light_magenta, light_magenta, light_red, yellow, 1, 0},   // lady
        {white, white, light_red, 0, 1, brown},                    // cleric
        {red, dark_grey, light_red, dark_grey, 0, white},          // fighter
        {dark_grey, dark_grey, light_red, dark_grey, 0, light_grey},  // thief
        {blue, blue, light_red, light_blue, 1, brown},             // wizard
        {green, brown, light_red, light_green, 0, yellow},         // bard
        {brown, brown, light_red, 0, 0, 0},                        // peasant
        {light_red, red, light_red, 0, 1, 0},                      // barmaid
        {blue, white, light_red, white, 0, 0},                     // sailor
        {cyan, dark_grey, light_red, light_cyan, 0, 0},            // pilot
        {light_cyan, cyan, light_red, white, 1, light_cyan},       // oracle
        {yellow, blue, light_red, 0, 0, 0},                        // child
    };
    for (int i = 0; i < 16; ++i) person(tiles[t_guard + i], figures[i]);

    beast(tiles[t_orc], black, light_green, red, 4, 3);
    beast(tiles[t_skeleton], black, white, black, 3, 2);
    beast(tiles[t_dragon], black, red, yellow, 6, 3);
    rect(tiles[t_dragon], 6, 1, 12, 4, light_red);  // wings
    beast(tiles[t_serpent], blue, light_green, red, 6, 0);
    beast(tiles[t_bat], black, magenta, yellow, 2, 0);
    rect(tiles[t_bat], 1, 6, 14, 8, light_magenta);
    fill(tiles[t_ghost], black);
    ellipse(tiles[t_ghost], 8, 8, 5, 7, white);
    rect(tiles[t_ghost], 5, 5, 6, 6, black);
    rect(tiles[t_ghost], 9, 5, 10, 6, black);
    beast(tiles[t_devil], black, red, yellow, 3, 2);
    rect(tiles[t_devil], 2, 1, 3, 3, red);
    rect(tiles[t_devil], 12, 1, 13, 3, red);
    person(tiles[t_giant], {brown, brown, light_red, dark_grey, 0, dark_grey});
    rect(tiles[t_giant], 2, 6, 13, 11, brown);
    fill(tiles[t_slime], black);
    ellipse(tiles[t_slime], 8, 11, 7, 4.5, light_green);
    ellipse(tiles[t_slime], 8, 12, 4, 2, green);

    Tile& ship = tiles[t_ship];
    fill(ship, blue);
    rect(ship, 7, 1, 7, 10, brown);
    for (int y = 2; y <= 9; ++y) rect(ship, 8, y, 8 + (y - 1) / 2, y, white);
    for (int y = 11; y <= 14; ++y) rect(ship, 1 + (y - 11), y, 14 - (y - 11), y, brown);

    beast(tiles[t_horse], black, brown, black, 5, 4);
    Tile& plane = tiles[t_plane];
    fill(plane, black);
    rect(plane, 2, 7, 13, 8, light_grey);
    rect(plane, 7, 2, 8, 13, light_grey);
    rect(plane, 5, 12, 10, 12, light_grey);
    Tile& rocket = tiles[t_rocket];
    fill(rocket, black);
    ellipse(rocket, 7.5, 7, 2.5, 6.5, white);
    rect(rocket, 3, 11, 4, 14, red);
    rect(rocket, 11, 11, 12, 14, red);
    rect(rocket, 6, 14, 9, 15, yellow);
    beast(tiles[t_spider], black, dark_grey, red, 4, 4);
    beast(tiles[t_troll], black, brown, yellow, 4, 2);
    fill(tiles[t_wisp], black);
    disc(tiles[t_wisp], 8, 8, 5, light_cyan);
    disc(tiles[t_wisp], 8, 8, 2.5, white);

    Tile& time_door = tiles[t_time_door];
    fill(time_door, black);
    ellipse(time_door, 7.5, 7.5, 6, 7.5, blue);
    ellipse(time_door, 7.5, 7.5, 4.5, 6, light_blue);
    ellipse(time_door, 7.5, 7.5, 2.5, 4, light_cyan);
    ellipse(time_door, 7.5, 7.5, 1, 2, white);

    Tile& bridge = tiles[t_bridge];
    fill(bridge, blue);
    rect(bridge, 0, 3, 15, 12, brown);
    for (int x = 1; x < 16; x += 3) rect(bridge, x, 3, x, 12, dark_grey);
    fill(tiles[t_shallows], light_blue);
    speckle(tiles[t_shallows], blue, 0.15, rng);
    Tile& crater = tiles[t_crater];
    fill(crater, dark_grey);
    speckle(crater, light_grey, 0.08, rng);
    ellipse(crater, 5, 5, 3, 2, black);
    ellipse(crater, 11, 11, 3.5, 2.5, black);
    Tile& tree = tiles[t_tree];
    grass(tree, rng);
    rect(tree, 7, 9, 8, 15, brown);
    disc(tree, 7.5, 6, 5, light_green);
    Tile& flowers = tiles[t_flowers];
    grass(flowers, rng);
    speckle(flowers, yellow, 0.06, rng);
    speckle(flowers, light_red, 0.06, rng);
    speckle(flowers, light_magenta, 0.04, rng);
    Tile& cobbles = tiles[t_cobbles];
    fill(cobbles, dark_grey);
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 4; ++x) ellipse(cobbles, x * 4 + 1.5 + (y % 2) * 2, y * 4 + 1.5, 1.6, 1.4, light_grey);
    Tile& fence = tiles[t_fence];
    grass(fence, rng);
    rect(fence, 0, 5, 15, 6, brown);
    rect(fence, 0, 10, 15, 11, brown);
    for (int x = 2; x < 16; x += 5) rect(fence, x, 3, x, 13, brown);
    Tile& altar = tiles[t_altar];
    brick(altar);
    rect(altar, 3, 6, 12, 14, white);
    rect(altar, 7, 1, 8, 5, yellow);
    rect(altar, 5, 2, 10, 3, yellow);
    Tile& throne = tiles[t_throne];
    brick(throne);
    rect(throne, 4, 1, 11, 14, yellow);
    rect(throne, 6, 4, 9, 12, red);
    Tile& bed = tiles[t_bed];
    brick(bed);
    rect(bed, 3, 1, 12, 14, brown);
    rect(bed, 4, 2, 11, 4, white);
    rect(bed, 4, 6, 11, 13, light_blue);
    Tile& fountain = tiles[t_fountain];
    brick(fountain);
    disc(fountain, 7.5, 7.5, 7, light_grey);
    disc(fountain, 7.5, 7.5, 5.5, blue);
    disc(fountain, 7.5, 7.5, 1.5, light_cyan);
    Tile& force_field = tiles[t_force_field];
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 16; ++x) force_field[y][x] = (x + y) % 4 < 2 ? magenta : light_magenta;
    fill(tiles[t_space], black);
    speckle(tiles[t_space], white, 0.03, rng);
    speckle(tiles[t_space], light_grey, 0.03, rng);
    Tile& roof = tiles[t_roof];
    fill(roof, red);
    for (int y = 1; y < 16; y += 3) rect(roof, 0, y, 15, y, brown);
    fill(tiles[t_floor], light_grey);
    speckle(tiles[t_floor], white, 0.1, rng);
    return tiles;
}

// ---------------------------------------------------------------- executables

// The block of 64 EGA tiles: 16 rows of 8 bytes each, left pixel high.
std::vector<uint8_t> encode_ega(const std::array<Tile, 64>& tiles) {
    std::vector<uint8_t> block;
    for (const Tile& tile : tiles)
        for (const auto& row : tile)
            for (int x = 0; x < 16; x += 2) block.push_back(static_cast<uint8_t>(row[x] << 4 | row[x + 1]));
    return block;
}

// The block of 64 CGA tiles: 2 free bytes, then 16 rows of 4 bytes, four
// 2-bit pixels a byte (black, cyan, magenta, light grey), left pixel high.
std::vector<uint8_t> encode_cga(const std::array<Tile, 64>& tiles) {
    // The CGA value that stands in for each of the 16 colours.
    constexpr uint8_t cga_value[16] = {0, 1, 0, 1, 2, 2, 2, 3, 0, 3, 1, 3, 2, 2, 3, 3};
    std::vector<uint8_t> block;
    int n = 0;
    for (const Tile& tile : tiles) {
        block.push_back(0x55);  // the two bytes ostrune skips
        block.push_back(static_cast<uint8_t>(n++));
        for (const auto& row : tile)
            for (int x = 0; x < 16; x += 4)
                block.push_back(static_cast<uint8_t>(cga_value[row[x]] << 6 | cga_value[row[x + 1]] << 4 |
                                                     cga_value[row[x + 2]] << 2 | cga_value[row[x + 3]]));
    }
    return block;
}

// An executable-like file: "MZ", filler bytes, the tile block at `offset`,
// and some more filler behind it.
std::vector<uint8_t> make_executable(const std::vector<uint8_t>& block, std::size_t offset, std::size_t tail,
                                     uint64_t seed) {
    Random rng{seed};
    std::vector<uint8_t> file(offset + block.size() + tail);
    for (auto& byte : file) byte = static_cast<uint8_t>(rng.next());
    file[0] = 'M';
    file[1] = 'Z';
    std::copy(block.begin(), block.end(), file.begin() + static_cast<std::ptrdiff_t>(offset));
    return file;
}

// ---------------------------------------------------------------- maps

struct MapData {
    std::array<uint8_t, 4096> codes{};
    MonsterTable monsters{};
    int used_slots = 0;
};

uint8_t code_of(uint8_t index, Random& rng) { return static_cast<uint8_t>(index * 4 + rng.below(4)); }
uint8_t index_at(const MapData& map, int x, int y) { return map.codes[y * 64 + x] / 4; }
void put(MapData& map, int x, int y, uint8_t index, Random& rng) { map.codes[y * 64 + x] = code_of(index, rng); }

// A place where the map and its monster table deliberately disagree.
struct Disagreement {
    int map;  // catalogue index
    int slot;
    int x, y;
    uint8_t map_code, monster_tile, under_tile;
};

constexpr Disagreement disagreements[] = {
    {0, 3, 12, 40, 0x05, 0x80, 0x04},   // Legends: an orc in the table, grass on the map
    {7, 5, 31, 57, 0x40, 0x48, 0x14},   // B.C. British's Castle: guard on the map, jester in the table
    {16, 1, 40, 10, 0x10, 0x84, 0x10},  // Mars: a skeleton in the table, sand on the map
    {19, 2, 20, 21, 0x45, 0x58, 0x14},  // Jupiter Village: merchant on the map, fighter in the table
    {30, 0, 7, 9, 0x16, 0x9B, 0x14},    // X Ozy's Palace: a devil in the table, floor on the map
};

bool reserved(int map_index, int x, int y) {
    for (const Disagreement& d : disagreements)
        if (d.map == map_index && d.x == x && d.y == y) return true;
    return false;
}
bool reserved_slot(int map_index, int slot) {
    for (const Disagreement& d : disagreements)
        if (d.map == map_index && d.slot == slot) return true;
    return false;
}

// Stands a monster of tile `index` at (x, y), on the map and in the next free slot.
bool add_monster(MapData& map, int map_index, int x, int y, uint8_t index, Random& rng) {
    if (reserved(map_index, x, y)) return false;
    while (map.used_slots < 32 && reserved_slot(map_index, map.used_slots)) ++map.used_slots;
    if (map.used_slots >= 32) return false;
    const int slot = map.used_slots++;
    MonsterTable& table = map.monsters;
    table.monster_x[slot] = static_cast<uint8_t>(x);
    table.monster_y[slot] = static_cast<uint8_t>(y);
    table.under_tile[slot] = map.codes[y * 64 + x];
    table.monster_tile[slot] = code_of(index, rng);
    table.unused1[slot] = static_cast<uint8_t>(rng.below(8));
    map.codes[y * 64 + x] = table.monster_tile[slot];
    return true;
}

// Smooth noise on a 64 x 64 torus, 0 to 1: the sum of three octaves of
// value noise, so surface maps join at their edges as the game's do.
std::array<double, 4096> surface_noise(Random& rng) {
    std::array<double, 4096> height{};
    double weight = 0.6;
    for (int cell : {16, 8, 4}) {
        const int n = 64 / cell;
        std::vector<double> grid(static_cast<std::size_t>(n * n));
        for (auto& g : grid) g = rng.unit();
        for (int y = 0; y < 64; ++y)
            for (int x = 0; x < 64; ++x) {
                const int gx = x / cell, gy = y / cell;
                double fx = static_cast<double>(x % cell) / cell, fy = static_cast<double>(y % cell) / cell;
                fx = fx * fx * (3 - 2 * fx);
                fy = fy * fy * (3 - 2 * fy);
                auto at = [&](int i, int j) { return grid[static_cast<std::size_t>((j % n) * n + i % n)]; };
                const double top = at(gx, gy) * (1 - fx) + at(gx + 1, gy) * fx;
                const double bottom = at(gx, gy + 1) * (1 - fx) + at(gx + 1, gy + 1) * fx;
                height[y * 64 + x] += weight * (top * (1 - fy) + bottom * fy);
            }
        weight /= 2;
    }
    for (auto& h : height) h /= 0.6 + 0.3 + 0.15;
    return height;
}

// The ground of one surface map, from lowest to highest.
struct Terrain {
    uint8_t sea, shore, plain, wood, peaks;
    double sea_level;
    uint8_t sites[3];     // what stands in towns' places
    uint8_t walkers[3];   // monsters on the land
    uint8_t swimmer;      // monster or vehicle on the sea
};

constexpr Terrain earth = {t_water, t_sand, t_grass, t_forest, t_mountains, 0.42,
                           {t_town, t_castle, t_village}, {t_orc, t_skeleton, t_giant}, t_ship};

Terrain terrain_of(int map_index) {
    switch (map_index) {
        case 12: return {t_water, t_crater, t_grass, t_forest, t_mountains, 0.44, {t_town, t_tower, t_village},
                         {t_troll, t_devil, t_spider}, t_serpent};  // Aftermath
        case 14: return {t_lava, t_crater, t_sand, t_crater, t_mountains, 0.40, {t_tower, t_sign, t_tower},
                         {t_slime, t_wisp, t_slime}, t_wisp};  // Mercury
        case 15: return {t_lava, t_sand, t_sand, t_crater, t_mountains, 0.46, {t_tower, t_sign, t_tower},
                         {t_devil, t_slime, t_wisp}, t_wisp};  // Venus
        case 16: return {t_shallows, t_sand, t_sand, t_crater, t_mountains, 0.30, {t_town, t_sign, t_tower},
                         {t_spider, t_skeleton, t_troll}, t_serpent};  // Mars
        case 18: return {t_water, t_shallows, t_grass, t_forest, t_forest, 0.40, {t_village, t_sign, t_tower},
                         {t_dragon, t_horse, t_orc}, t_serpent};  // Jupiter
        case 20: return {t_water, t_shallows, t_flowers, t_forest, t_mountains, 0.42, {t_sign, t_tower, t_sign},
                         {t_bat, t_ghost, t_giant}, t_ship};  // Saturn
        case 21: return {t_water, t_ice, t_grass, t_forest, t_mountains, 0.45, {t_town, t_tower, t_sign},
                         {t_orc, t_troll, t_bat}, t_ship};  // Uranus
        case 23: return {t_water, t_ice, t_ice, t_forest, t_mountains, 0.47, {t_village, t_tower, t_sign},
                         {t_ghost, t_wisp, t_skeleton}, t_serpent};  // Neptune
        case 25: return {t_water, t_ice, t_ice, t_ice, t_mountains, 0.35, {t_town, t_village, t_tower},
                         {t_ghost, t_troll, t_giant}, t_serpent};  // Pluto
        case 28: return {t_space, t_force_field, t_crater, t_lava, t_mountains, 0.40, {t_castle, t_tower, t_castle},
                         {t_dragon, t_devil, t_wisp}, t_rocket};  // X
        default: return earth;
    }
}

MapData make_surface(int map_index, uint64_t seed) {
    Random rng{seed};
    const Terrain terrain = terrain_of(map_index);
    MapData map;
    const std::array<double, 4096> height = surface_noise(rng);
    for (int y = 0; y < 64; ++y)
        for (int x = 0; x < 64; ++x) {
            const double h = height[y * 64 + x];
            const double level = terrain.sea_level;
            uint8_t index = h < level ? terrain.sea
                          : h < level + 0.04 ? terrain.shore
                          : h < level + 0.22 ? terrain.plain
                          : h < level + 0.32 ? terrain.wood
                                             : terrain.peaks;
            put(map, x, y, index, rng);
        }
    // The era's time doors stand on open land.
    const int32_t era = map_catalogue[static_cast<std::size_t>(map_index)].era;
    if (era >= 0)
        for (const TimeDoor& door : time_door_table[era]) put(map, door.x, door.y, terrain.plain, rng);

    // Towns, castles and villages on the plains, away from the edges.
    int placed = 0;
    for (int tries = 0; tries < 400 && placed < 5; ++tries) {
        const int x = 4 + rng.below(56), y = 4 + rng.below(56);
        if (index_at(map, x, y) != terrain.plain || reserved(map_index, x, y)) continue;
        put(map, x, y, terrain.sites[placed % 3], rng);
        ++placed;
    }
    // Monsters roam the land; something sails the sea.
    int walkers = 0, swimmers = 0;
    for (int tries = 0; tries < 2000 && walkers + swimmers < 12; ++tries) {
        const int x = rng.below(64), y = rng.below(64);
        const uint8_t under = index_at(map, x, y);
        if (under == terrain.plain && walkers < 9) {
            if (add_monster(map, map_index, x, y, terrain.walkers[walkers % 3], rng)) ++walkers;
        } else if (under == terrain.sea && swimmers < 3) {
            if (add_monster(map, map_index, x, y, terrain.swimmer, rng)) ++swimmers;
        }
    }
    return map;
}

// A walled town: houses with doors and counters, a square with a fountain,
// trees, and people in the streets and behind the counters.
MapData make_town(int map_index, uint64_t seed) {
    Random rng{seed};
    MapData map;
    const std::string title = map_catalogue[static_cast<std::size_t>(map_index)].title;
    const bool castle = title.find("Castle") != std::string::npos || title.find("Palace") != std::string::npos;
    const bool harbour = title.find("Harbor") != std::string::npos || title.find("Port") != std::string::npos;
    const uint8_t ground = map_index >= 14 ? t_cobbles : t_brick;

    for (int y = 0; y < 64; ++y)
        for (int x = 0; x < 64; ++x) {
            uint8_t index = t_grass;
            if (harbour && y < 6) index = t_water;
            else if (rng.unit() < 0.08) index = t_tree;
            else if (rng.unit() < 0.04) index = t_flowers;
            put(map, x, y, index, rng);
        }
    // The town wall with a gate in the south.
    for (int y = 4; y <= 59; ++y)
        for (int x = 4; x <= 59; ++x) {
            const bool edge = x == 4 || x == 59 || y == 4 || y == 59;
            put(map, x, y, edge ? static_cast<uint8_t>(t_wall) : ground, rng);
        }
    put(map, 31, 59, ground, rng);
    put(map, 32, 59, ground, rng);
    if (harbour) {
        put(map, 31, 4, t_door, rng);
        for (int y = 0; y < 4; ++y) put(map, 31, y, t_bridge, rng);
    }

    // A 3 x 3 grid of quarters: houses, gardens, the square in the middle.
    for (int qy = 0; qy < 3; ++qy)
        for (int qx = 0; qx < 3; ++qx) {
            const int x0 = 7 + qx * 17, y0 = 7 + qy * 17;
            if (qx == 1 && qy == 1) {
                for (int y = y0 + 4; y <= y0 + 10; ++y)
                    for (int x = x0 + 4; x <= x0 + 10; ++x) put(map, x, y, t_floor, rng);
                put(map, x0 + 7, y0 + 7, t_fountain, rng);
                continue;
            }
            if (castle && qx == 1 && qy == 0) {
                // The great hall: throne, guards, the ruler.
                for (int y = y0; y <= y0 + 13; ++y)
                    for (int x = x0 - 2; x <= x0 + 15; ++x)
                        put(map, x, y, (x == x0 - 2 || x == x0 + 15 || y == y0 || y == y0 + 13) ? t_wall : t_floor,
                            rng);
                put(map, x0 + 6, y0 + 13, t_door, rng);
                put(map, x0 + 7, y0 + 13, t_door, rng);
                put(map, x0 + 6, y0 + 2, t_throne, rng);
                put(map, x0 + 7, y0 + 2, t_throne, rng);
                add_monster(map, map_index, x0 + 6, y0 + 3, title.find("Ozy") != std::string::npos ? t_wizard : t_king,
                            rng);
                add_monster(map, map_index, x0 + 7, y0 + 3, t_lady, rng);
                for (int i = 0; i < 3; ++i) {
                    add_monster(map, map_index, x0 + 1, y0 + 4 + i * 3, t_guard, rng);
                    add_monster(map, map_index, x0 + 12, y0 + 4 + i * 3, t_guard, rng);
                }
                continue;
            }
            if (rng.below(4) == 0) {
                // A garden behind a fence.
                for (int y = y0 + 1; y <= y0 + 11; ++y)
                    for (int x = x0 + 1; x <= x0 + 11; ++x)
                        put(map, x, y, (y == y0 + 1 || y == y0 + 11) ? t_fence : (rng.below(3) ? t_flowers : t_tree),
                            rng);
                continue;
            }
            // A house: walls, a door to the street, a counter with someone behind it.
            const int w = 9 + rng.below(4), h = 8 + rng.below(4);
            for (int y = y0; y <= y0 + h; ++y)
                for (int x = x0; x <= x0 + w; ++x)
                    put(map, x, y, (x == x0 || x == x0 + w || y == y0 || y == y0 + h) ? t_wall : t_floor, rng);
            put(map, x0 + w / 2, y0 + h, t_door, rng);
            for (int x = x0 + 2; x <= x0 + w - 2; ++x) put(map, x, y0 + 3, t_counter, rng);
            static constexpr uint8_t keepers[] = {t_merchant, t_barmaid, t_cleric, t_oracle, t_wizard, t_bard};
            add_monster(map, map_index, x0 + w / 2, y0 + 2, keepers[rng.below(6)], rng);
            put(map, x0 + 1, y0 + 1, rng.below(2) ? t_bed : t_altar, rng);
        }

    // Guards at the gate, people about town.
    add_monster(map, map_index, 30, 58, t_guard, rng);
    add_monster(map, map_index, 33, 58, t_guard, rng);
    static constexpr uint8_t townsfolk[] = {t_peasant, t_child, t_jester, t_fighter, t_thief, t_sailor, t_pilot,
                                            t_bard};
    for (int tries = 0; tries < 500 && map.used_slots < 28; ++tries) {
        const int x = 5 + rng.below(54), y = 5 + rng.below(54);
        const uint8_t under = index_at(map, x, y);
        if (under != ground && under != t_floor) continue;
        add_monster(map, map_index, x, y, townsfolk[rng.below(8)], rng);
    }
    return map;
}

MapData make_map(int map_index) {
    const uint64_t seed = 0xC0FFEE00u + static_cast<uint64_t>(map_index) * 7919u;
    const bool surface = map_catalogue[static_cast<std::size_t>(map_index)].outdoor != 0;
    MapData map = surface ? make_surface(map_index, seed) : make_town(map_index, seed);

    for (const Disagreement& d : disagreements) {
        if (d.map != map_index) continue;
        map.codes[d.y * 64 + d.x] = d.map_code;
        map.monsters.monster_x[d.slot] = static_cast<uint8_t>(d.x);
        map.monsters.monster_y[d.slot] = static_cast<uint8_t>(d.y);
        map.monsters.monster_tile[d.slot] = d.monster_tile;
        map.monsters.under_tile[d.slot] = d.under_tile;
    }
    if (map_index == 19) {
        // Behind the disagreeing slot stands one that agrees with the map.
        const Disagreement& d = disagreements[3];
        const int slot = 31;
        map.monsters.monster_x[slot] = static_cast<uint8_t>(d.x);
        map.monsters.monster_y[slot] = static_cast<uint8_t>(d.y);
        map.monsters.monster_tile[slot] = d.map_code;
        map.monsters.under_tile[slot] = d.under_tile;
    }
    if (map_index == 0) {
        // A slot off the map: it never matches a place.
        map.monsters.monster_x[31] = 99;
        map.monsters.monster_y[31] = 5;
        map.monsters.monster_tile[31] = 0x80;
        map.monsters.under_tile[31] = 0x04;
    }
    return map;
}

// ---------------------------------------------------------------- variants

// The tiles of a release: the sample's, random pixels, or one colour each.
std::array<Tile, 64> tiles_of(const sample::Release& release) {
    std::array<Tile, 64> tiles = draw_tiles();
    if (release.variant == sample::Variant::noise) {
        Random rng{sample::part_seed(release, 1000)};
        for (Tile& tile : tiles)
            for (auto& row : tile)
                for (auto& pixel : row) pixel = static_cast<uint8_t>(rng.below(16));
    } else if (release.variant == sample::Variant::flat) {
        for (std::size_t i = 0; i < tiles.size(); ++i) fill(tiles[i], static_cast<uint8_t>(i % 16));
    }
    return tiles;
}

// A map of another variant: every cell a random tile (random, noise), or a
// few large areas of one tile each (flat); then people and monsters on free
// places, the table agreeing with the map.
MapData make_variant_map(int map_index, const sample::Release& release) {
    Random rng{sample::part_seed(release, static_cast<uint64_t>(map_index))};
    MapData map;
    if (release.variant == sample::Variant::flat) {
        uint8_t centres[8][2];
        uint8_t area_tile[8];
        for (int i = 0; i < 8; ++i) {
            centres[i][0] = static_cast<uint8_t>(rng.below(64));
            centres[i][1] = static_cast<uint8_t>(rng.below(64));
            area_tile[i] = static_cast<uint8_t>(rng.below(64));
        }
        for (int y = 0; y < 64; ++y)
            for (int x = 0; x < 64; ++x) put(map, x, y, area_tile[sample::nearest_centre(centres, 8, x, y)], rng);
    } else {
        for (int y = 0; y < 64; ++y)
            for (int x = 0; x < 64; ++x) put(map, x, y, static_cast<uint8_t>(rng.below(64)), rng);
    }
    const int monsters = release.variant == sample::Variant::noise ? 32 : 12;
    bool taken[64][64] = {};
    for (int tries = 0; tries < 1000 && map.used_slots < monsters; ++tries) {
        const int x = rng.below(64), y = rng.below(64);
        if (taken[y][x]) continue;
        taken[y][x] = true;
        add_monster(map, -1, x, y, static_cast<uint8_t>(t_guard + rng.below(32)), rng);
    }
    return map;
}

// ---------------------------------------------------------------- output

bool write_file(const std::string& path, const uint8_t* data, std::size_t size) {
    std::FILE* file = std::fopen(path.c_str(), "wb");
    if (file == nullptr) {
        std::fprintf(stderr, "make_pc_sample: can't create '%s'\n", path.c_str());
        return false;
    }
    const bool written = std::fwrite(data, 1, size, file) == size;
    const bool closed = std::fclose(file) == 0;
    if (!written || !closed) std::fprintf(stderr, "make_pc_sample: can't write '%s'\n", path.c_str());
    return written && closed;
}

void put16(std::vector<uint8_t>& out, uint32_t v) {
    out.push_back(static_cast<uint8_t>(v));
    out.push_back(static_cast<uint8_t>(v >> 8));
}
void put32(std::vector<uint8_t>& out, uint32_t v) {
    put16(out, v & 0xFFFF);
    put16(out, v >> 16);
}

// The 64 tiles as one 256 x 64 bitmap at 4 bits with the PC palette.
std::vector<uint8_t> make_shape_bitmap(const std::array<Tile, 64>& tiles) {
    static constexpr uint8_t rgb[16][3] = {
        {0x00, 0x00, 0x00}, {0x00, 0x00, 0xAA}, {0x00, 0xAA, 0x00}, {0x00, 0xAA, 0xAA},
        {0xAA, 0x00, 0x00}, {0xAA, 0x00, 0xAA}, {0xAA, 0x55, 0x00}, {0xAA, 0xAA, 0xAA},
        {0x55, 0x55, 0x55}, {0x55, 0x55, 0xFF}, {0x55, 0xFF, 0x55}, {0x55, 0xFF, 0xFF},
        {0xFF, 0x55, 0x55}, {0xFF, 0x55, 0xFF}, {0xFF, 0xFF, 0x55}, {0xFF, 0xFF, 0xFF},
    };
    const uint32_t width = 256, height = 64, row_size = width / 2;
    const uint32_t data_offset = 54 + 64, data_length = row_size * height;
    std::vector<uint8_t> out = {'B', 'M'};
    put32(out, data_offset + data_length);
    put32(out, 0);
    put32(out, data_offset);
    put32(out, 40);
    put32(out, width);
    put32(out, height);
    put16(out, 1);
    put16(out, 4);
    put32(out, 0);
    put32(out, data_length);
    for (int i = 0; i < 4; ++i) put32(out, 0);
    for (const auto& c : rgb) out.insert(out.end(), {c[2], c[1], c[0], 0});
    for (int y = static_cast<int>(height) - 1; y >= 0; --y)
        for (int x = 0; x < static_cast<int>(width); x += 2) {
            const Tile& tile = tiles[static_cast<std::size_t>((y / 16) * 16 + x / 16)];
            out.push_back(static_cast<uint8_t>(tile[y % 16][x % 16] << 4 | tile[y % 16][x % 16 + 1]));
        }
    return out;
}

}  // namespace

std::vector<SampleFile> make_sample_files(const sample::Release& release) {
    const std::array<Tile, 64> tiles = tiles_of(release);
    std::vector<SampleFile> files;
    files.push_back({"ULTIMAII.EXE", make_executable(encode_cga(tiles), 0x7C40, 2000, 0xC6A)});
    files.push_back({"U2EGA.EXE", make_executable(encode_ega(tiles), 0xA710, 3000, 0xE6A)});
    for (int i = 0; i < map_count; ++i) {
        const MapData map = release.variant == sample::Variant::sample ? make_map(i) : make_variant_map(i, release);
        const MapEntry& entry = map_catalogue[static_cast<std::size_t>(i)];
        files.push_back({entry.map_file, std::vector<uint8_t>(map.codes.begin(), map.codes.end())});
        const auto* monsters = reinterpret_cast<const uint8_t*>(&map.monsters);
        files.push_back({entry.mon_file, std::vector<uint8_t>(monsters, monsters + sizeof map.monsters)});
    }
    return files;
}

std::vector<uint8_t> make_sample_shape_bitmap(const sample::Release& release) {
    return make_shape_bitmap(tiles_of(release));
}

int write_sample_release(const std::string& directory, const char* shape_path, const sample::Release& release) {
    std::error_code error;
    std::filesystem::create_directories(directory, error);
    if (error) {
        std::fprintf(stderr, "make_pc_sample: can't create '%s': %s\n", directory.c_str(), error.message().c_str());
        return 1;
    }
    for (const SampleFile& file : make_sample_files(release)) {
        if (!write_file(directory + "/" + file.name, file.bytes.data(), file.bytes.size())) return 1;
    }
    if (shape_path != nullptr) {
        const std::vector<uint8_t> bitmap = make_sample_shape_bitmap(release);
        if (!write_file(shape_path, bitmap.data(), bitmap.size())) return 1;
    }
    return 0;
}

}  // namespace pc
