// The sample PC-98 release (see pc98_sample.h): everything is drawn here
// from a fixed seed, so every run writes the same bytes.
#include "pc98_sample.h"

#include <cstdint>
#include <cstdio>
#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "base/file.h"
#include "base/little_endian.h"
#include "catalogue.h"
#include "disk/fat12.h"
#include "disk_map.h"
#include "disk_render.h"
#include "disk_tiles.h"
#include "render/render.h"

namespace pc98 {

namespace {

using namespace fat12;

// ---- deterministic numbers ----------------------------------------------

struct Random {
    // The seed goes in here directly, as in Random{seed}. The drawing functions take the generator
    // by reference, so one sequence runs through them; an added or dropped draw shifts whatever is
    // drawn later from the same generator.
    uint64_t state;
    uint64_t next() {
        // SplitMix64: the state steps by an odd constant, so it visits all 2^64 values before
        // repeating and a seed of 0 is as good as another. The lines below only mix a copy of it.
        uint64_t z = (state += 0x9E3779B97F4A7C15ULL);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBULL;
        return z ^ (z >> 31);
    }
    // Gives 0 to n - 1. n must be positive: 0 would divide by zero, and a negative n would turn
    // into a huge unsigned divisor.
    int below(int n) { return static_cast<int>(next() % static_cast<uint64_t>(n)); }
};

// ---- tiles ----------------------------------------------------------------

// Pixel values 0-7 are the colours; 8 added marks a transparent pixel.
enum Colour : uint8_t { black, blue, red, magenta, green, cyan, yellow, white };
// Bit 3 alone, with colour bits 0. encode_tile sends that bit to the first plane.
constexpr uint8_t clear = 8;

using Tile = uint8_t[32][32];

void fill(Tile& tile, uint8_t value) { std::memset(tile, value, sizeof(Tile)); }

// Both corners are included, and pixels outside the tile are dropped. Callers rely on this: the
// brick wall starts bricks at x = -7 and ends others at x = 38.
void rect(Tile& tile, int x0, int y0, int x1, int y1, uint8_t value) {
    for (int y = y0; y <= y1; ++y)
        for (int x = x0; x <= x1; ++x)
            if (x >= 0 && x < 32 && y >= 0 && y < 32) tile[y][x] = value;
}

// Testing each tile pixel against the circle clips discs whose centre lies near an edge. The
// border counts as inside, so radius 1 gives a plus of five pixels.
void disc(Tile& tile, int cx, int cy, int radius, uint8_t value) {
    for (int y = 0; y < 32; ++y)
        for (int x = 0; x < 32; ++x)
            if ((x - cx) * (x - cx) + (y - cy) * (y - cy) <= radius * radius) tile[y][x] = value;
}

// Four planes: the first holds bit 3 (transparency), then bits 0, 1, 2.
void encode_tile(const Tile& tile, uint8_t* out) {
    // Indexed by plane, giving the pixel bit stored there. Yellow (6, binary 0110) sets its bit in
    // planes 2 and 3 only.
    static constexpr int plane_bit[4] = {3, 0, 1, 2};
    for (int plane = 0; plane < 4; ++plane)
        for (int y = 0; y < 32; ++y)
            for (int b = 0; b < 4; ++b) {
                // One byte covers eight pixels of a row, the leftmost in the top bit, so pixel 0
                // sets 0x80 and pixel 7 sets 0x01.
                uint8_t byte = 0;
                for (int bit = 0; bit < 8; ++bit)
                    if (tile[y][b * 8 + bit] >> plane_bit[plane] & 1) byte |= static_cast<uint8_t>(0x80 >> bit);
                // A plane is 32 rows of 4 bytes, 128 in all, so out needs room for 512 bytes.
                // Plane 2, row 3, byte 1 lands at 256 + 12 + 1 = 269.
                out[plane * 128 + y * 4 + b] = byte;
            }
}

// Terrain 0-12 in one colour scheme; the planets' sets remap the colours.
void draw_terrain(Tile& tile, int code, const uint8_t colour[8], Random& random) {
    // Terrain colours go through the scheme table here, so a drawing names its usual colour and
    // the planet's set decides what is stored. A bare Colour would look the same in all three
    // sets.
    auto c = [&](Colour k) { return colour[k]; };
    switch (code) {
    case 0:  // water
        fill(tile, c(blue));
        for (int i = 0; i < 12; ++i) {
            // The limit of 28 keeps the four-pixel wave inside the row: x is at most 27 and the
            // wave ends at 30.
            int x = random.below(28), y = random.below(32);
            rect(tile, x, y, x + 3, y, c(cyan));
        }
        break;
    case 1:  // grass
        fill(tile, c(green));
        for (int i = 0; i < 20; ++i) tile[random.below(32)][random.below(32)] = c(yellow);
        break;
    case 2:  // brush
        fill(tile, c(green));
        for (int i = 0; i < 6; ++i) disc(tile, random.below(32), random.below(32), 3, c(black));
        break;
    case 3:  // forest
        fill(tile, c(black));
        // Centres at 8 and 24 with radius 7 leave a dark line between the crowns and along the top
        // and left edges.
        for (int i = 0; i < 4; ++i) disc(tile, 8 + (i % 2) * 16, 8 + (i / 2) * 16, 7, c(green));
        break;
    case 4:  // mountains
        fill(tile, c(green));
        // The slope widens by one pixel on both sides every two rows, from 14-18 at row 4 to 1-31
        // at row 31. The cap below repeats the same formula for rows 4-11, so the two must change
        // together.
        for (int y = 4; y < 32; ++y) rect(tile, 16 - (y - 4) / 2 - 2, y, 16 + (y - 4) / 2 + 2, y, c(white));
        for (int y = 4; y < 12; ++y) rect(tile, 16 - (y - 4) / 2 - 2, y, 16 + (y - 4) / 2 + 2, y, c(cyan));
        break;
    case 5:  // swamp
        fill(tile, c(magenta));
        for (int i = 0; i < 8; ++i) disc(tile, random.below(32), random.below(32), 2, c(green));
        break;
    case 6:  // sand
        fill(tile, c(yellow));
        for (int i = 0; i < 16; ++i) tile[random.below(32)][random.below(32)] = c(red);
        break;
    case 7:  // road
        fill(tile, c(green));
        rect(tile, 0, 10, 31, 21, c(yellow));
        break;
    case 8:  // floor
        for (int y = 0; y < 32; ++y)
            for (int x = 0; x < 32; ++x) tile[y][x] = ((x / 8 + y / 8) % 2) ? c(red) : c(black);
        break;
    case 9:  // brick wall
        fill(tile, c(white));
        for (int row = 0; row < 4; ++row)
            for (int brick = -1; brick < 3; ++brick) {
                // Odd rows shift by half a brick. There brick -1 covers -7 to 6 and brick 1 covers
                // 25 to 38; clipped, they are the two halves of one brick across the seam of
                // neighbouring tiles.
                int x0 = brick * 16 + (row % 2) * 8;
                rect(tile, x0 + 1, row * 8 + 1, x0 + 14, row * 8 + 6, c(red));
            }
        break;
    case 10:  // lava
        fill(tile, c(red));
        for (int i = 0; i < 10; ++i) disc(tile, random.below(32), random.below(32), 2, c(yellow));
        break;
    case 11:  // ice
        fill(tile, c(white));
        for (int i = 0; i < 32; i += 6) rect(tile, i, 0, i, 31, c(cyan));
        break;
    default:  // rocks
        fill(tile, c(black));
        for (int i = 0; i < 7; ++i) disc(tile, random.below(32), random.below(32), 3, c(white));
        break;
    }
}

// Town pieces 13-42: signs, counters, doors and the like, as framed patterns.
void draw_feature(Tile& tile, int code, Random& random) {
    // The three remainders of the code choose ground, ink and pattern separately, which keeps
    // neighbouring codes apart. Code 15, which make_town uses for house doors, has 15 % 5 = 0 and
    // so gets the door pattern.
    const uint8_t ground = (code % 3 == 0) ? red : black;
    fill(tile, ground);
    // The result is 1 to 7, so the ink is never black.
    const uint8_t ink = static_cast<uint8_t>(1 + code % 7);
    switch (code % 5) {
    case 0:  // door
        rect(tile, 6, 2, 25, 31, yellow);
        rect(tile, 9, 5, 22, 31, ink);
        disc(tile, 19, 18, 1, black);
        break;
    case 1:  // counter
        rect(tile, 0, 12, 31, 22, ink);
        rect(tile, 0, 12, 31, 13, white);
        break;
    case 2:  // sign
        rect(tile, 14, 14, 17, 31, yellow);
        rect(tile, 3, 3, 28, 16, white);
        // Three lines of lettering, two pixels high at rows 6, 9 and 12. They start at 6-9 and end
        // at 20-25, so they stay on the white board.
        for (int i = 0; i < 3; ++i) rect(tile, 6 + random.below(4), 6 + 3 * i, 20 + random.below(6), 7 + 3 * i, ink);
        break;
    case 3:  // chest or altar
        rect(tile, 5, 10, 26, 28, ink);
        rect(tile, 5, 16, 26, 17, yellow);
        break;
    default:  // pillar
        disc(tile, 16, 16, 10, white);
        disc(tile, 16, 16, 6, ink);
        break;
    }
}

void draw_time_door(Tile& tile) {
    fill(tile, black);
    // Rings come from discs painted over each other, so the largest must come first. Radii 15, 12,
    // 9, 6 and 3 alternate magenta and white, ending with a magenta centre.
    for (int r = 15; r > 0; r -= 3) disc(tile, 16, 16, r, (r / 3) % 2 ? magenta : white);
}

// People and monsters 44-99: a mirrored random figure on a clear ground.
void draw_figure(Tile& tile, Random& random) {
    fill(tile, clear);
    const uint8_t body = static_cast<uint8_t>(1 + random.below(7));
    // trim can't equal body: that would need a draw of 6, and below(5) stops at 4. With body 3 and
    // a draw of 4 it is 1 + 7 % 7 = 1. Both colours stay in 1-7, so neither is black.
    const uint8_t trim = static_cast<uint8_t>(1 + (body + random.below(5)) % 7);
    for (int y = 2; y < 30; y += 2)
        for (int x = 4; x < 16; x += 2) {
            // The columns near the middle (10, 12, 14) are filled more often than the outer ones
            // (4, 6, 8), which gives a solid trunk with ragged limbs.
            int chance = (x > 8 ? 70 : 40);
            if (random.below(100) < chance) {
                uint8_t v = (random.below(4) == 0) ? trim : body;
                rect(tile, x, y, x + 1, y + 1, v);
                // Column x mirrors to 31 - x, so the pair 4-5 is matched by 26-27.
                rect(tile, 30 - x, y, 31 - x, y + 1, v);
            }
        }
    // The eyes come after the body so that no block covers them, and they show even where the body
    // left a gap. Columns 11-12 and 19-20 mirror each other.
    rect(tile, 11, 8, 12, 9, black);
    rect(tile, 19, 8, 20, 9, black);
}

// Shores 100-114: land on the sides named by the code's bits (1 north,
// 2 east, 4 south, 8 west), water seen through the clear rest.
void draw_shore(Tile& tile, int code) {
    fill(tile, clear);
    // The inverse of the code add_shores writes: 100 gives 1 (north only), 102 gives 3 (north and
    // east), 114 gives 15 (land all round).
    const int sides = code - 99;
    for (int i = 0; i < 32; ++i) {
        // The depth switches between 7 and 8 every four pixels, which makes the coastline uneven.
        const int depth = 7 + ((i / 4) % 2);
        // The comma keeps the yellow beach pixel under the same if as the strip of land. A
        // semicolon in its place would draw the beach on sides without land.
        if (sides & 1) rect(tile, i, 0, i, depth, green), tile[depth + 1][i] = yellow;
        if (sides & 2) rect(tile, 31 - depth, i, 31, i, green), tile[i][30 - depth] = yellow;
        if (sides & 4) rect(tile, i, 31 - depth, i, 31, green), tile[30 - depth][i] = yellow;
        if (sides & 8) rect(tile, 0, i, depth, i, green), tile[i][depth + 1] = yellow;
    }
}

// set is 0 to 2 and picks the colour scheme. The generator belongs to the caller and runs on from
// one tile file to the next, so the order of the calls affects the bytes.
std::vector<uint8_t> make_tile_file(const TileFile& file, int set, Random& random, sample::Variant variant) {
    static constexpr uint8_t schemes[3][8] = {
        {black, blue, red, magenta, green, cyan, yellow, white},
        {black, red, yellow, blue, yellow, white, red, yellow},     // hot: Mercury, Venus
        {black, magenta, cyan, green, cyan, white, magenta, cyan},  // cold: the outer planets
    };
    // file.bytes must hold tile_count tiles of disk_tile_bytes; whatever lies beyond the last tile
    // stays zero.
    std::vector<uint8_t> bytes(static_cast<size_t>(file.bytes), 0);
    for (int t = 0; t < file.tile_count; ++t) {
        // The tile starts uninitialised. The branches below set all 1024 pixels, mostly by a fill
        // first, and a new drawing function must do so too or stray memory would reach the image.
        Tile tile;
        if (variant == sample::Variant::noise) {
            // Values up to 15 set the transparency bit together with colour bits, a mix the drawn
            // tiles don't contain.
            for (auto& row : tile)
                for (auto& pixel : row) pixel = static_cast<uint8_t>(random.below(16));
        } else if (variant == sample::Variant::flat) {
            // The set shifts the colour by three, so one code differs between the files: tile 6 is
            // yellow in set 0, blue (9 % 8) in set 1 and green (12 % 8) in set 2.
            fill(tile, static_cast<uint8_t>((t + set * 3) % 8));
        } else if (t <= last_terrain_code) draw_terrain(tile, t, schemes[set], random);
        else if (t < 43) draw_feature(tile, t, random);
        else if (t == 43) draw_time_door(tile);
        else if (t < 100) draw_figure(tile, random);
        else draw_shore(tile, t);
        encode_tile(tile, bytes.data() + static_cast<size_t>(t) * disk_tile_bytes);
    }
    return bytes;
}

// ---- maps -------------------------------------------------------------------

using Map = uint8_t[64][64];

// Blends the four grid values round (x, y). The grid is cells by cells, row by row. x and y must
// not be negative, since the casts below round towards zero.
double smooth_noise(const std::vector<double>& grid, int cells, double x, double y, bool wrap) {
    auto at = [&](int gx, int gy) {
        // Wrapping columns makes a map join left to right: map column 63 reads the coarse grid at
        // 7.875, between column 7 and column 8, which becomes column 0. Rows are clamped instead,
        // as top and bottom don't meet.
        if (wrap) gx = (gx % cells + cells) % cells;
        else gx = gx < 0 ? 0 : (gx >= cells ? cells - 1 : gx);
        gy = gy < 0 ? 0 : (gy >= cells ? cells - 1 : gy);
        return grid[static_cast<size_t>(gy * cells + gx)];
    };
    int x0 = static_cast<int>(x), y0 = static_cast<int>(y);
    double fx = x - x0, fy = y - y0;
    // Smoothstep flattens the blend at the grid points, so the heights show no creases along the
    // grid lines.
    fx = fx * fx * (3 - 2 * fx);
    fy = fy * fy * (3 - 2 * fy);
    double top = at(x0, y0) * (1 - fx) + at(x0 + 1, y0) * fx;
    double bottom = at(x0, y0 + 1) * (1 - fx) + at(x0 + 1, y0 + 1) * fx;
    return top * (1 - fy) + bottom * fy;
}

// Water cells that touch land get the shore code of the sides where the
// land lies (1 north, 2 east, 4 south, 8 west; code 99 + sides).
void add_shores(Map& map, bool wrap) {
    // The land is noted before the map changes. Shore codes are not 0, so a test on the map itself
    // would take a fresh shore for land and spread shores over open water.
    Map land;
    for (int y = 0; y < 64; ++y)
        for (int x = 0; x < 64; ++x) land[y][x] = map[y][x] != 0;
    for (int y = 0; y < 64; ++y)
        for (int x = 0; x < 64; ++x) {
            if (land[y][x]) continue;
            int sides = 0;
            if (y > 0 && land[y - 1][x]) sides |= 1;
            // Without wrap the edge columns have no neighbour beyond them. The + 63 used for the
            // west side is a step of -1 that stays non-negative.
            if ((wrap || x < 63) && land[y][(x + 1) % 64]) sides |= 2;
            if (y < 63 && land[y + 1][x]) sides |= 4;
            if ((wrap || x > 0) && land[y][(x + 63) % 64]) sides |= 8;
            // Open water has no sides and keeps code 0. Land to the north and west gives 1 + 8 and
            // code 108.
            if (sides) map[y][x] = static_cast<uint8_t>(99 + sides);
        }
}

// A surface: islands of grass, brush, forest and mountains in water, with
// shore codes on the water cells that touch land. Edges join left to right.
void make_surface(Map& map, Random& random, bool earth) {
    const int cells = 8;
    std::vector<double> coarse(cells * cells), fine(16 * 16);
    for (double& v : coarse) v = random.below(1000) / 1000.0;
    for (double& v : fine) v = random.below(1000) / 1000.0;
    for (int y = 0; y < 64; ++y)
        for (int x = 0; x < 64; ++x) {
            // The weights add up to 1, so the height stays in 0 to 1 and the thresholds below can
            // be read as parts of that range. The divisors 8 and 4 spread 64 cells over 8 and 16
            // grid columns.
            double h = 0.7 * smooth_noise(coarse, cells, x / 8.0, y / 8.0, true) +
                       0.3 * smooth_noise(fine, 16, x / 4.0, y / 4.0, true);
            uint8_t code = 0;
            // The thresholds must rise, since a later match replaces an earlier one: 0.6 passes
            // 0.45 and 0.58 and ends as brush (2), which becomes sand (6) away from Earth.
            if (h > 0.45) code = 1;
            if (h > 0.58) code = 2;
            if (h > 0.66) code = 3;
            if (h > 0.75) code = 4;
            if (!earth && code == 2) code = 6;
            if (!earth && code == 3) code = 12;
            map[y][x] = code;
        }
    // Towns and castles as signs on land.
    for (int i = 0; i < 6; ++i) {
        int x = random.below(64), y = random.below(64);
        // A draw that hits water is dropped, so fewer than six signs may appear. This runs before
        // add_shores because shore cells are not 0 and would pass for land.
        if (map[y][x] != 0) map[y][x] = static_cast<uint8_t>(13 + random.below(30));
    }
    add_shores(map, true);
}

// A town: grass round a walled yard of floor with houses, a gate and a pond.
void make_town(Map& map, Random& random) {
    std::memset(map, 1, sizeof(Map));
    const int wall = 9, floor = 8, door = 15;
    for (int y = 4; y < 60; ++y)
        for (int x = 4; x < 60; ++x) map[y][x] = (y == 4 || y == 59 || x == 4 || x == 59) ? wall : floor;
    // The gate replaces two cells of the south wall, and the road leads from it to the map's edge.
    map[59][31] = map[59][32] = 7;
    for (int y = 60; y < 64; ++y) map[y][31] = map[y][32] = 7;
    for (int house = 0; house < 7; ++house) {
        int w = 6 + random.below(8), h = 5 + random.below(6);
        // The ranges keep houses inside the yard wall: the right wall reaches column 55 at most
        // and the bottom wall row 53. Houses may overlap, the later one overwriting the earlier.
        int x0 = 7 + random.below(50 - w), y0 = 7 + random.below(48 - h);
        for (int y = y0; y < y0 + h; ++y)
            for (int x = x0; x < x0 + w; ++x)
                map[y][x] = static_cast<uint8_t>((y == y0 || y == y0 + h - 1 || x == x0 || x == x0 + w - 1) ? wall
                                                                                                         : floor);
        // The door sits in the middle of the bottom wall. The piece below goes just inside the top
        // left corner, which is floor because a house is at least 6 by 5.
        map[y0 + h - 1][x0 + w / 2] = static_cast<uint8_t>(door);
        map[y0 + 1][x0 + 1] = static_cast<uint8_t>(13 + random.below(30));
    }
    // The pond comes after the houses and may cut into them. add_shores then turns its rim into
    // shore codes.
    for (int y = 48; y < 55; ++y)
        for (int x = 8; x < 16; ++x) map[y][x] = 0;
    add_shores(map, false);
}

// The table needs room for count records and must arrive zeroed: a person who finds no place in 50
// tries leaves the record as it was. Two people may share a cell.
void place_people(NpcRecord* table, const Map& map, Random& random, int count) {
    for (int i = 0; i < count; ++i) {
        for (int attempt = 0; attempt < 50; ++attempt) {
            int x = random.below(64), y = random.below(64);
            uint8_t code = map[y][x];
            // Water, brick wall, mountains and shores are refused. The test reads the map as it
            // stands, so the map must be finished first.
            if (code == 0 || code == 9 || code == 4 || code >= 100) continue;
            table[i] = NpcRecord{static_cast<uint8_t>(x), static_cast<uint8_t>(y), {0, 0},
                                 static_cast<uint8_t>(44 + random.below(56)), {0, 0, 0}};
            break;
        }
    }
}

// Every cell a random code of the tiles the disk has: terrain, town pieces,
// the time door, people and monsters, shores.
void make_random_map(Map& map, Random& random) {
    for (int y = 0; y < 64; ++y)
        for (int x = 0; x < 64; ++x) map[y][x] = static_cast<uint8_t>(random.below(last_shore_code + 1));
}

// A few large areas of one terrain or town piece each.
void make_flat_map(Map& map, Random& random) {
    uint8_t centres[8][2];
    uint8_t area_code[8];
    for (int i = 0; i < 8; ++i) {
        centres[i][0] = static_cast<uint8_t>(random.below(64));
        centres[i][1] = static_cast<uint8_t>(random.below(64));
        // The limit leaves out the time door and the codes after it.
        area_code[i] = static_cast<uint8_t>(random.below(disk_time_door_tile));
    }
    for (int y = 0; y < 64; ++y)
        for (int x = 0; x < 64; ++x) map[y][x] = area_code[sample::nearest_centre(centres, 8, x, y)];
}

// Every record of the table filled, anywhere on the map.
void crowd_people(NpcRecord* table, Random& random) {
    // No look at the terrain here, unlike place_people. The braces fix the draws as x, y, then
    // code, since an initialiser list is evaluated left to right.
    for (int i = 0; i < npc_record_count; ++i)
        table[i] = NpcRecord{static_cast<uint8_t>(random.below(64)), static_cast<uint8_t>(random.below(64)), {0, 0},
                             static_cast<uint8_t>(44 + random.below(56)), {0, 0, 0}};
}

void make_game_data(std::vector<uint8_t>& map_dat, std::vector<uint8_t>& heap_dat, const sample::Release& release) {
    map_dat.assign(map_dat_size, 0);
    heap_dat.assign(heap_dat_size, 0);
    for (size_t i = 0; i < map_catalogue.size(); ++i) {
        const MapEntry& entry = map_catalogue[i];
        // Each map has its own generator, seeded by its index, so a change in how one map is drawn
        // leaves the others as they were.
        Random random{release.variant == sample::Variant::sample ? 0x5EED0000 + i : sample::part_seed(release, i)};
        Map map;
        if (release.variant == sample::Variant::random || release.variant == sample::Variant::noise)
            make_random_map(map, random);
        else if (release.variant == sample::Variant::flat) make_flat_map(map, random);
        else if (entry.outdoor) make_surface(map, random, entry.terrain_base == 0);
        else make_town(map, random);
        if (entry.fixed_npcs) {
            // The people with fixed places get grass under them, whatever the map drew there.
            for (const NpcRecord& npc : fixed_npc_records) map[npc.npc_y][npc.npc_x] = 1;
        }
        if (entry.era >= 0) {
            for (int d = 0; d < 4; ++d) {
                const TimeDoor& door = time_door_table[entry.era][d];
                // Only open water is replaced, so a time door doesn't lie in the sea; other
                // terrain stays.
                if (map[door.y][door.x] == 0) map[door.y][door.x] = 1;
            }
        }
        std::memcpy(map_dat.data() + entry.map_offset, map, sizeof(Map));
        // A negative offset means the map has no table in HEAP.DAT.
        if (entry.heap_offset >= 0) {
            // Zeroed because place_people may leave records untouched. npc_record_count must be at
            // least the 40 asked for in towns.
            NpcRecord table[npc_record_count] = {};
            if (release.variant == sample::Variant::noise) crowd_people(table, random);
            else place_people(table, map, random, entry.outdoor ? 24 : 40);
            std::memcpy(heap_dat.data() + entry.heap_offset, table, sizeof table);
        }
    }
}

// ---- the disk ---------------------------------------------------------------

struct SampleFile {
    // Not owned: the string must outlive the record.
    const char* name;
    std::vector<uint8_t> data;
};

constexpr int32_t header_size = sample_header_bytes;
constexpr DiskFormat format = disk_formats[0];
// FAT packs a date as years since 1980, month and day in 7, 4 and 5 bits, so 10 stands for 1990.
// The time below has hours, minutes and two-second steps in 5, 6 and 5 bits.
constexpr uint16_t file_date = (10 << 9) | (4 << 5) | 1;  // 1990-04-01
constexpr uint16_t file_time = (12 << 11) | (34 << 5);    // 12:34:00

// Two 12-bit entries share three bytes, so the middle byte keeps its other half. Value 0x123 for
// cluster 2 stores 0x23 and a low nibble of 1; for cluster 3 it stores a high nibble of 3, then
// 0x12.
void set_fat(uint8_t* fat, int cluster, int value) {
    uint8_t* p = fat + cluster / 2 * 3;
    if (cluster % 2 == 0) {
        p[0] = static_cast<uint8_t>(value);
        p[1] = static_cast<uint8_t>((p[1] & 0xF0) | (value >> 8 & 0x0F));
    } else {
        p[1] = static_cast<uint8_t>((p[1] & 0x0F) | (value << 4 & 0xF0));
        p[2] = static_cast<uint8_t>(value >> 4);
    }
}

// Builds header, boot sector, both FATs, root directory and data in one buffer. The files must fit
// the data area together, and the root directory needs one entry more than there are files, for
// the label.
std::vector<uint8_t> make_disk(const std::vector<SampleFile>& files) {
    const int32_t bps = format.bytes_per_sector;
    // The zero fill matters: a zero FAT entry marks a free cluster, and a zero first byte ends the
    // directory.
    std::vector<uint8_t> disk(static_cast<size_t>(header_size + format.size), 0);
    uint8_t* header = disk.data();
    put_le32(header + 4, 0x90);  // 2HD
    put_le32(header + 8, header_size);
    put_le32(header + 12, format.size);
    put_le32(header + 16, bps);
    put_le32(header + 20, format.sectors_per_track);
    put_le32(header + 24, format.heads);
    put_le32(header + 28, format.cylinders);

    uint8_t* sectors = disk.data() + header_size;
    uint8_t* boot = sectors;
    boot[0] = 0xEB, boot[1] = 0x3C, boot[2] = 0x90;
    std::memcpy(boot + 3, "U2SAMPLE", 8);
    put_le16(boot + 11, bps);
    boot[13] = static_cast<uint8_t>(format.sectors_per_cluster);
    put_le16(boot + 14, format.fat_start);
    // Two FAT copies, matching the copy made at the end of this function.
    boot[16] = 2;
    put_le16(boot + 17, format.root_dir_entries);
    put_le16(boot + 19, format.total_sectors);
    boot[21] = 0xFE;
    put_le16(boot + 22, format.sectors_per_fat);
    put_le16(boot + 24, format.sectors_per_track);
    put_le16(boot + 26, format.heads);
    boot[510] = 0x55, boot[511] = 0xAA;

    uint8_t* fat = sectors + format.fat_start * bps;
    // Entries 0 and 1 are reserved, so files start at cluster 2. The low byte of entry 0 repeats
    // the media byte 0xFE from the boot sector.
    set_fat(fat, 0, 0xFFE);
    set_fat(fat, 1, 0xFFF);
    uint8_t* root = sectors + format.root_dir_start * bps;
    std::memcpy(root, "U2 SAMPLE  ", 11);
    // The attribute marks a volume label. It takes the first directory entry, so file f goes to
    // entry f + 1.
    root[11] = 0x08;
    put_le16(root + 22, file_time);
    put_le16(root + 24, file_date);

    // The first clusters go to the files in turn, so that their chains
    // interleave as on a disk written piece by piece; then each file takes
    // the rest of its clusters in one run.
    const int32_t cluster_bytes = bps * format.sectors_per_cluster;
    std::vector<std::vector<int>> chains(files.size());
    // Bytes still without a cluster. The last cluster usually takes this below zero, hence the
    // signed type and the tests for > 0.
    std::vector<int32_t> left(files.size());
    for (size_t f = 0; f < files.size(); ++f) left[f] = static_cast<int32_t>(files[f].data.size());
    int cluster = 2;
    auto take = [&](size_t f) {
        chains[f].push_back(cluster++);
        left[f] -= cluster_bytes;
    };
    // With five files that all need four clusters or more, the first gets 2, 7, 12 and 17, and its
    // remaining run starts at 22.
    for (int round = 0; round < 4; ++round)
        for (size_t f = 0; f < files.size(); ++f)
            if (left[f] > 0) take(f);
    for (size_t f = 0; f < files.size(); ++f)
        while (left[f] > 0) take(f);
    for (size_t f = 0; f < files.size(); ++f) {
        const std::vector<int>& chain = chains[f];
        for (size_t k = 0; k < chain.size(); ++k) {
            // Links to the next cluster, or 0xFFF for the end of the chain.
            set_fat(fat, chain[k], k + 1 < chain.size() ? chain[k + 1] : 0xFFF);
            const size_t from = k * static_cast<size_t>(bps);
            // The last piece may be short: 2500 bytes in 1024-byte sectors go out as 1024, 1024
            // and 452, and the rest of the sector stays zero.
            const size_t bytes = std::min<size_t>(bps, files[f].data.size() - from);
            // Cluster numbers start at 2, so cluster 2 is the first of the data area.
            std::memcpy(sectors + (format.data_start + (chain[k] - 2) * format.sectors_per_cluster) * bps,
                        files[f].data.data() + from, bytes);
        }
        uint8_t* entry = root + (f + 1) * dir_entry_size;
        char dir_name[12];
        make_dir_name(dir_name, files[f].name);
        std::memcpy(entry, dir_name, 11);
        entry[11] = 0x20;
        put_le16(entry + 22, file_time);
        put_le16(entry + 24, file_date);
        // An empty file has no chain, and FAT records its first cluster as 0.
        put_le16(entry + 26, chain.empty() ? 0 : static_cast<uint32_t>(chain[0]));
        put_le32(entry + 28, static_cast<uint32_t>(files[f].data.size()));
    }
    // The second FAT is copied only now, when the last chain is in the first.
    std::memcpy(fat + format.sectors_per_fat * bps, fat, static_cast<size_t>(format.sectors_per_fat * bps));
    return disk;
}

}  // namespace

std::vector<uint8_t> make_sample_image(const sample::Release& release) {
    std::vector<SampleFile> files(5);
    files[0].name = "MAP.DAT";
    files[1].name = "HEAP.DAT";
    make_game_data(files[0].data, files[1].data, release);
    // Only noise takes its tiles from the release's seed. The random variant gets the same tile
    // files as the sample, and flat draws no numbers for its tiles. Part 1000 must stay clear of
    // the map indices used as parts in make_game_data.
    Random random{release.variant == sample::Variant::noise ? sample::part_seed(release, 1000) : 0x711E5};
    for (int set = 0; set < 3; ++set) {
        files[2 + set].name = tile_files[set].name;
        files[2 + set].data = make_tile_file(tile_files[set], set, random, release.variant);
    }
    return make_disk(files);
}

int write_sample_release(const char* path, const sample::Release& release) {
    const std::vector<uint8_t> disk = make_sample_image(release);
    FilePtr out = open_file(path, "wb");
    // fclose is part of the test because buffered bytes may fail to reach the disk only there.
    // release() hands over the pointer first, so the file isn't closed twice.
    if (!out || std::fwrite(disk.data(), 1, disk.size(), out.get()) != disk.size() ||
        std::fclose(out.release()) != 0) {
        std::printf("error: write '%s'\n", path);
        return 1;
    }
    return 0;
}

}  // namespace pc98
