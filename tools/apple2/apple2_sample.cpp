/*
 * Builds two sample Apple II disk images in DOS 3.3 layout, filled with generated tiles, maps and
 * monster tables. write_sample_release gets a SampleDisk, a list of named files, for each disk,
 * has build_dos33_image place the files in sectors, and writes the result. The contents come from
 * fixed patterns or from Random seeded by tile, map or release, so the same arguments give the
 * same bytes, and one more draw anywhere shifts what that generator yields afterwards. While an
 * image is built, Sectors holds its bytes and Allocator the sectors handed out, from which the
 * free-sector map is made at the end.
 */
#include "apple2_sample.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "base/file.h"
#include "catalogue.h"
#include "render/render.h"

namespace apple2 {

namespace {

constexpr int sector_size = 256;
constexpr int sectors_per_track = 16;
constexpr int pairs_per_list = 122;
constexpr int catalog_track = 17;

// Indexed by DOS sector, giving the place within the track where a ProDOS-order image keeps it:
// sector 1 goes to place 14, while 0 and 15 stay put. The table is its own inverse, so it also
// maps places back to sectors.
constexpr uint8_t prodos_place[16] = {0, 14, 13, 12, 11, 10, 9, 8, 7, 6, 5, 4, 3, 2, 1, 15};

// A small deterministic generator (xorshift32).
struct Random {
    // Must not be 0: shifts and exclusive-ors of 0 give 0 for ever.
    uint32_t state;
    uint32_t next() {
        state ^= state << 13;
        state ^= state >> 17;
        state ^= state << 5;
        return state;
    }
    // Gives 0 to n - 1. n must be positive, since 0 would divide by zero.
    int below(int n) { return static_cast<int>(next() % static_cast<uint32_t>(n)); }
};

// Disk contents by logical track and sector.
struct Sectors {
    int tracks;
    std::vector<uint8_t> bytes;
    // No range check, so callers must keep track below tracks and sector below 16. Track 17,
    // sector 15 starts at (17 * 16 + 15) * 256 = 73472.
    uint8_t* at(int track, int sector) {
        return bytes.data() + (static_cast<size_t>(track) * sectors_per_track + sector) * sector_size;
    }
};

// Free sectors the way DOS hands them out: tracks outward from the catalog
// track, sectors from 15 down.
struct Allocator {
    std::vector<std::pair<int, int>> order;
    // Counts the sectors handed out, so the first `next` entries of order are exactly those in
    // use. The free-sector map is built from this.
    size_t next = 0;
    explicit Allocator(int tracks) {
        for (int distance = 1; distance < tracks; ++distance) {
            for (int track : {catalog_track + distance, catalog_track - distance}) {
                // Track 0 is left out here and the catalog track by starting at distance 1. With
                // 35 tracks the order is 18, 16, 19, 15 and so on to 34: 33 tracks, or 528
                // sectors.
                if (track < 1 || track >= tracks) continue;
                for (int sector = 15; sector >= 0; --sector) order.emplace_back(track, sector);
            }
        }
    }
    // On a full disk at() throws std::out_of_range instead of handing out a sector twice.
    std::pair<int, int> take() { return order.at(next++); }
};

// Fills the whole 30-byte field with blanks that have the high bit set, then writes the name the
// same way: 'H', 0x48, becomes 0xC8. Longer names are cut at 30.
void put_name(uint8_t* place, const std::string& name) {
    std::memset(place, 0xA0, 30);
    for (size_t i = 0; i < name.size() && i < 30; ++i) place[i] = static_cast<uint8_t>(name[i] | 0x80);
}

// ---- tiles ----------------------------------------------------------------

// A tile as 14 dots by 16 lines plus the colour-group bit of each half.
struct DotTile {
    // Indexed by line, then column. group[0] goes with columns 0 to 6 and group[1] with 7 to 13,
    // as each half becomes one byte.
    bool dots[16][14] = {};
    bool group[2] = {false, false};
};

void draw_figure(DotTile& tile, int variant) {
    // head, body, arms and legs of a person or monster, centred
    const int c = 6 + variant % 2;
    for (int y = 2; y <= 4; ++y) {
        for (int x = c - 1; x <= c + 1; ++x) tile.dots[y][x] = true;
    }
    for (int y = 5; y <= 10; ++y) tile.dots[y][c] = true;
    // Row 6, 7 or 8, so that the arms always cross the body, which spans rows 5 to 10.
    const int arm = 6 + variant % 3;
    for (int x = c - 3; x <= c + 3; ++x) tile.dots[arm][x] = true;
    for (int y = 11; y <= 14; ++y) {
        tile.dots[y][c - 1 - (y - 11) / 2] = true;
        tile.dots[y][c + 1 + (y - 11) / 2] = true;
    }
    if (variant >= 8) {  // monsters grow horns
        tile.dots[1][c - 2] = tile.dots[1][c + 2] = true;
        tile.dots[0][c - 3] = tile.dots[0][c + 3] = true;
    }
}

DotTile make_tile(int n) {
    DotTile tile;
    // The seed depends on n alone, so a tile comes out the same whichever tiles were made before
    // it.
    Random random{0x9E3779B9u ^ static_cast<uint32_t>(n * 2654435761u)};
    if (n < 16) {
        // terrain: textures of varying density
        const int density = n == 0 ? 0 : (n * 37) % 9 + 1;
        for (int y = 0; y < 16; ++y) {
            for (int x = 0; x < 14; ++x) {
                if (n == 1 || n == 5) {
                    tile.dots[y][x] = (x + (y / 2) % 3) % 3 == 0 && y % 4 < 2;  // waves
                } else {
                    tile.dots[y][x] = random.below(12) < density;
                }
            }
        }
        // Tiles 1 and 5 share the same wave dots and differ only here: 1 % 3 is 1, 5 % 3 is 2.
        tile.group[0] = tile.group[1] = (n % 3 == 1);
    } else if (n < 32) {
        // buildings: walls, bricks, floors, doors
        for (int y = 0; y < 16; ++y) {
            for (int x = 0; x < 14; ++x) {
                switch (n % 4) {
                case 0: tile.dots[y][x] = true; break;  // solid wall: white
                // Every fourth line is a joint. The upright joints stand 6 columns apart and move
                // by 3 from one course to the next.
                case 1: tile.dots[y][x] = y % 4 == 3 || (x + (y / 4) * 3) % 6 == 0; break;
                case 2: tile.dots[y][x] = (x + y) % 7 == 0; break;
                default: tile.dots[y][x] = (x == 0 || x == 13 || y == 0) || (y > 6 && x > 4 && x < 9); break;
                }
            }
        }
        // Tiles with the same n % 4 have the same dots, such as 16, 20, 24 and 28. These two bits
        // give each of the four its own pair of groups.
        tile.group[0] = (n & 4) != 0;
        tile.group[1] = (n & 8) != 0;
    } else if (n < 48) {
        draw_figure(tile, n - 32);
        // Figures whose variants differ by 6 can have equal dots, as 0 and 6 do. Their groups keep
        // them apart: tiles 32 and 38 leave 0 and 2 when divided by 4, so group[1] differs.
        tile.group[0] = (n % 2) == 1;
        tile.group[1] = (n % 4) >= 2;
    } else if (n == 48) {
        // the time door: a ring
        for (int y = 0; y < 16; ++y) {
            for (int x = 0; x < 14; ++x) {
                const int dx = 2 * x - 13;
                const int dy = 2 * y - 15;
                const int r = dx * dx * 4 + dy * dy * 3;
                tile.dots[y][x] = r > 300 && r < 700;
            }
        }
        tile.group[1] = true;
    } else {
        // signs and things: left-right symmetric random patterns
        for (int y = 1; y < 15; ++y) {
            for (int x = 0; x < 7; ++x) tile.dots[y][x] = tile.dots[y][13 - x] = random.below(3) == 0;
        }
        tile.group[0] = random.below(2) == 1;
        tile.group[1] = random.below(2) == 1;
    }
    return tile;
}

// ---- maps -----------------------------------------------------------------

enum : uint8_t {
    tile_water = 1,
    tile_grass = 2,
    tile_brush = 3,
    tile_forest = 4,
    tile_mountain = 6,
    tile_swamp = 7,
    tile_town = 19,
    tile_castle = 23,
    tile_wall = 16,
    tile_bricks = 17,
    tile_floor = 18,
    tile_door = 27,
    tile_counter = 29,
    tile_first_figure = 32,
};

// The tile number sits in the upper six bits and the lower two are random, so a reader has to drop
// them: tile 19 becomes 76 to 79. Tiles must stay below 64 to fit the byte.
uint8_t code_of(uint8_t tile, Random& random) { return static_cast<uint8_t>(tile * 4 + random.below(4)); }

// Smooth value noise on a 64 x 64 torus, so surfaces join at their edges.
int surface_height(int map_index, int x, int y) {
    // Adds three grids of hashed corner heights, with cells of 16, 8 and 4 map squares, each
    // counting half as much as the one before.
    int total = 0;
    for (int octave = 0; octave < 3; ++octave) {
        const int cell = 16 >> octave;
        auto corner = [&](int cx, int cy) {
            // The remainder by this count joins the edges: at x = 63 with cells of 16, the
            // right-hand corner is number 4, which wraps to corner 0.
            const int cells = 64 / cell;
            uint32_t h = (static_cast<uint32_t>(cx % cells) * 73856093u) ^
                         (static_cast<uint32_t>(cy % cells) * 19349663u) ^
                         (static_cast<uint32_t>(map_index) * 83492791u) ^ (static_cast<uint32_t>(octave) * 2654435761u);
            h ^= h >> 13;
            h *= 0x5bd1e995u;
            h ^= h >> 15;
            return static_cast<int>(h % 256);
        };
        const int cx = x / cell;
        const int cy = y / cell;
        const int fx = x % cell;
        const int fy = y % cell;
        // Blends the corners by distance: with a cell of 16 and fx = 4, the left corner weighs 12
        // and the right one 4. The weights of both directions multiply up to cell * cell, which
        // the sum below divides out.
        const int top = corner(cx, cy) * (cell - fx) + corner(cx + 1, cy) * fx;
        const int bottom = corner(cx, cy + 1) * (cell - fx) + corner(cx + 1, cy + 1) * fx;
        total += ((top * (cell - fy) + bottom * fy) / (cell * cell)) >> octave;
    }
    return total;  // 0 .. about 447
}

struct SampleMap {
    // 64 by 64 codes, row by row: the cell at x, y is number y * 64 + x.
    std::vector<uint8_t> codes;
    std::vector<uint8_t> monsters;
};

// Uses only the map number, so repeated calls give the same map and table. Ground is laid first,
// then buildings over it, then figures on top, and each step relies on overwriting the one before.
// A number outside the catalogue makes at() throw.
SampleMap make_map(int map_index) {
    const MapEntry& entry = map_catalogue.at(static_cast<size_t>(map_index));
    Random random{0x1234567u + static_cast<uint32_t>(map_index) * 7919u};
    SampleMap map{std::vector<uint8_t>(4096), std::vector<uint8_t>(256)};
    auto code_at = [&](int x, int y) -> uint8_t& { return map.codes[static_cast<size_t>(y * 64 + x)]; };

    if (entry.outdoor) {
        for (int y = 0; y < 64; ++y) {
            for (int x = 0; x < 64; ++x) {
                const int h = surface_height(map_index, x, y);
                uint8_t tile = h < 190 ? tile_water
                             : h < 230 ? tile_grass
                             : h < 260 ? tile_brush
                             : h < 290 ? tile_forest
                             : h < 310 ? tile_swamp
                                       : tile_mountain;
                code_at(x, y) = code_of(tile, random);
            }
        }
        // Towns land at (8, 20), (21, 27) and (34, 34) and a castle at (47, 41), whatever the
        // ground there.
        for (int i = 0; i < 4; ++i) code_at(8 + 13 * i, 20 + 7 * i) = code_of(i == 3 ? tile_castle : tile_town, random);
    } else {
        for (int y = 0; y < 64; ++y) {
            for (int x = 0; x < 64; ++x) {
                const bool border = x < 2 || y < 2 || x > 61 || y > 61;
                code_at(x, y) = code_of(border ? tile_water : tile_grass, random);
            }
        }
        // the outer wall with a gate, and a few houses
        for (int i = 4; i <= 59; ++i) {
            // code_of runs once for each i, so the four cells set together share one code, low
            // bits included.
            code_at(i, 4) = code_at(i, 59) = code_at(4, i) = code_at(59, i) = code_of(tile_wall, random);
        }
        // Has to follow the wall loop, which would otherwise close the gate again.
        code_at(31, 59) = code_of(tile_floor, random);
        for (int house = 0; house < 6; ++house) {
            // Houses are 13 wide and 12 high, with left edges at 8, 25 and 42 and tops at 8 and
            // 34. The last one ends at (54, 45), well inside the outer wall at 59.
            const int left = 8 + (house % 3) * 17;
            const int top = 8 + (house / 3) * 26;
            for (int y = top; y < top + 12; ++y) {
                for (int x = left; x < left + 13; ++x) {
                    const bool edge = x == left || y == top || x == left + 12 || y == top + 11;
                    code_at(x, y) = code_of(edge ? tile_bricks : tile_floor, random);
                }
            }
            code_at(left + 6, top + 11) = code_of(tile_door, random);
            code_at(left + 3, top + 4) = code_of(tile_counter, random);
        }
    }

    // People and monsters: the map shows each of them, the table keeps the
    // ground beneath. Two maps carry a slot that disagrees with the map.
    MonsterTable table{};
    const int slots = entry.outdoor ? 6 : 10;
    for (int slot = 0; slot < slots; ++slot) {
        const int x = 3 + random.below(58);
        const int y = 3 + random.below(58);
        // Always one of tiles 32 to 47, with the low two bits 0. Map 10, slot 8 gives 18 % 16 = 2,
        // so tile 34 and code 136.
        const uint8_t figure = static_cast<uint8_t>((tile_first_figure + (map_index + slot) % 16) * 4);
        table.monster_x[slot] = static_cast<uint8_t>(x);
        table.monster_y[slot] = static_cast<uint8_t>(y);
        table.unused1[slot] = static_cast<uint8_t>(random.below(256));
        table.monster_tile[slot] = figure;
        // Must be read before the figure is written to the same cell, or the ground would be lost.
        table.under_tile[slot] = code_at(x, y);
        code_at(x, y) = figure;
    }
    // A slot without a monster whose position still matches: ignored.
    table.monster_x[slots] = table.monster_x[0];
    table.monster_y[slots] = table.monster_y[0];
    if (map_index == 0 || map_index == 19) {
        // The map shows the ground where the table has a monster.
        code_at(table.monster_x[2], table.monster_y[2]) = table.under_tile[2];
    }
    // Copied as raw bytes, so MonsterTable must not be larger than the 256 bytes set aside.
    std::memcpy(map.monsters.data(), &table, sizeof table);
    return map;
}

// ---- variants ---------------------------------------------------------------

// A generator of the variant's own, never in the all-zero state.
Random variant_random(const sample::Release& release, uint64_t part) {
    // Setting the lowest bit keeps the state from being 0. Maps pass their number as the part and
    // the shapes pass 1000, so each draws from a seed of its own part.
    return Random{static_cast<uint32_t>(sample::part_seed(release, part)) | 1u};
}

// A map of another variant: every cell a random tile (random, noise), or a
// few large areas of one tile each (flat); then people and monsters, the
// table agreeing with the map: as many as the table holds for noise.
SampleMap make_variant_map(int map_index, const sample::Release& release) {
    Random random = variant_random(release, static_cast<uint64_t>(map_index));
    SampleMap map{std::vector<uint8_t>(4096), std::vector<uint8_t>(256)};
    if (release.variant == sample::Variant::flat) {
        uint8_t centres[8][2];
        uint8_t area_tile[8];
        for (int i = 0; i < 8; ++i) {
            centres[i][0] = static_cast<uint8_t>(random.below(64));
            centres[i][1] = static_cast<uint8_t>(random.below(64));
            area_tile[i] = static_cast<uint8_t>(random.below(64));
        }
        // An area has one tile, but code_of still draws the low two bits for each cell, so its
        // codes differ.
        for (int y = 0; y < 64; ++y)
            for (int x = 0; x < 64; ++x)
                map.codes[static_cast<size_t>(y * 64 + x)] = code_of(area_tile[sample::nearest_centre(centres, 8, x, y)], random);
    } else {
        for (uint8_t& code : map.codes) code = code_of(static_cast<uint8_t>(random.below(64)), random);
    }
    MonsterTable table{};
    const int slots = release.variant == sample::Variant::noise ? 32 : 8;
    bool taken[64][64] = {};
    // The slot number only moves on once a free cell is found; a taken cell means another draw.
    // With at most 32 slots for 4096 cells there is always room. One figure to a cell also means
    // that under_tile holds ground, not another figure.
    for (int slot = 0; slot < slots;) {
        const int x = random.below(64), y = random.below(64);
        if (taken[y][x]) continue;
        taken[y][x] = true;
        uint8_t& code = map.codes[static_cast<size_t>(y * 64 + x)];
        table.monster_x[slot] = static_cast<uint8_t>(x);
        table.monster_y[slot] = static_cast<uint8_t>(y);
        table.monster_tile[slot] = code_of(static_cast<uint8_t>(tile_first_figure + random.below(16)), random);
        table.under_tile[slot] = code;
        code = table.monster_tile[slot];
        ++slot;
    }
    std::memcpy(map.monsters.data(), &table, sizeof table);
    return map;
}

}  // namespace

// Puts four bytes before the data: load address, then length, each low byte first. 4096 bytes for
// 0x6000 start with 00 60 00 10. A negative recorded_length records the real size; any other value
// is written as given, even if the data is longer or shorter.
SampleFile make_binary_file(const std::string& name, const std::vector<uint8_t>& data, int recorded_length,
                            uint16_t load_address) {
    SampleFile file;
    file.name = name;
    file.file_type = 0x04;
    const int length = recorded_length < 0 ? static_cast<int>(data.size()) : recorded_length;
    file.data = {static_cast<uint8_t>(load_address & 0xFF), static_cast<uint8_t>(load_address >> 8),
                 static_cast<uint8_t>(length & 0xFF), static_cast<uint8_t>((length >> 8) & 0xFF)};
    file.data.insert(file.data.end(), data.begin(), data.end());
    return file;
}

// Needs more than 17 tracks, as the catalog track is written without a check. All sectors start as
// zeros, and the code relies on that: links, padding and unused entries that are never set read as
// 0.
std::vector<uint8_t> build_dos33_image(const SampleDisk& disk, SectorOrder order) {
    Sectors sectors{disk.tracks, std::vector<uint8_t>(static_cast<size_t>(disk.tracks) * 16 * sector_size)};
    Allocator allocator(disk.tracks);

    // Catalog chain 17/15 down to 17/1.
    for (int sector = 15; sector >= 1; --sector) {
        uint8_t* bytes = sectors.at(catalog_track, sector);
        if (sector > 1) {
            bytes[1] = catalog_track;
            bytes[2] = static_cast<uint8_t>(sector - 1);
        } else if (disk.loop_catalog) {
            // Links the last catalog sector back to the first, so a reader that only stops at a
            // zero link would go round for ever.
            bytes[1] = catalog_track;
            bytes[2] = 15;
        }
    }

    for (size_t index = 0; index < disk.files.size(); ++index) {
        const SampleFile& file = disk.files[index];
        // An empty file still gets one data sector. A map file of 4096 bytes and its 4-byte header
        // needs 17, since 4100 bytes run just past 16 sectors.
        const int data_sectors = std::max<int>(1, static_cast<int>((file.data.size() + sector_size - 1) / sector_size));
        const int list_sectors = (data_sectors + pairs_per_list - 1) / pairs_per_list;
        std::vector<std::pair<int, int>> lists;
        // All list sectors are taken before any data sector, so a file's lists come first in the
        // allocation order.
        for (int i = 0; i < list_sectors; ++i) lists.push_back(allocator.take());
        for (int i = 0; i < data_sectors; ++i) {
            const auto [track, sector] = allocator.take();
            uint8_t* list = sectors.at(lists[static_cast<size_t>(i / pairs_per_list)].first,
                                       lists[static_cast<size_t>(i / pairs_per_list)].second);
            // Pairs start at byte 12, and 122 of them end exactly at byte 255. Data sector 123
            // goes into the second list as pair 1, at bytes 14 and 15.
            list[12 + 2 * (i % pairs_per_list)] = static_cast<uint8_t>(track);
            list[13 + 2 * (i % pairs_per_list)] = static_cast<uint8_t>(sector);
            const size_t start = static_cast<size_t>(i) * sector_size;
            // The size is compared first because an unsigned subtraction would wrap for an empty
            // file. The last sector of a 4100-byte file gets 4 bytes and keeps zeros after them.
            const size_t count = std::min<size_t>(sector_size, file.data.size() > start ? file.data.size() - start : 0);
            if (count > 0) std::memcpy(sectors.at(track, sector), file.data.data() + start, count);
        }
        for (size_t i = 0; i < lists.size(); ++i) {
            uint8_t* list = sectors.at(lists[i].first, lists[i].second);
            // The last list keeps the link 0, 0, which ends the chain.
            if (i + 1 < lists.size()) {
                list[1] = static_cast<uint8_t>(lists[i + 1].first);
                list[2] = static_cast<uint8_t>(lists[i + 1].second);
            }
            // How many of the file's data sectors the earlier lists cover: 0 for the first list,
            // 122 for the second.
            const int offset = static_cast<int>(i) * pairs_per_list;
            list[5] = static_cast<uint8_t>(offset & 0xFF);
            list[6] = static_cast<uint8_t>(offset >> 8);
        }

        // Seven entries of 35 bytes from byte 11 fill a catalog sector exactly. File 8 goes to
        // sector 14 at byte 46. There is room for 105 files; number 105, counting from 0, would
        // land in sector 0, where the volume table goes.
        uint8_t* entry = sectors.at(catalog_track, 15 - static_cast<int>(index / 7)) + 11 + 35 * (index % 7);
        entry[0] = static_cast<uint8_t>(lists[0].first);
        entry[1] = static_cast<uint8_t>(lists[0].second);
        entry[2] = file.file_type;
        put_name(entry + 3, file.name);
        // The recorded size includes the list sectors: 17 + 1 = 18 for a map file.
        const int count = data_sectors + list_sectors;
        entry[33] = static_cast<uint8_t>(count & 0xFF);
        entry[34] = static_cast<uint8_t>(count >> 8);
        // The track has to be saved before 0xFF replaces it. Only the entry changes: the deleted
        // file's data stays in place and its sectors still count as used below.
        if (file.deleted) {
            entry[32] = entry[0];  // DOS keeps the list track in the last name byte
            entry[0] = 0xFF;
        }
    }

    // Volume table of contents (not needed for reading, but a real disk has one).
    uint8_t* vtoc = sectors.at(catalog_track, 0);
    // Bytes 1 and 2 point to sector 17/15, where the catalog chain built above begins.
    vtoc[1] = catalog_track;
    vtoc[2] = 15;
    vtoc[3] = 3;
    vtoc[6] = 254;
    vtoc[0x27] = pairs_per_list;
    vtoc[0x30] = catalog_track + 1;
    vtoc[0x31] = 1;
    vtoc[0x34] = static_cast<uint8_t>(disk.tracks);
    vtoc[0x35] = sectors_per_track;
    vtoc[0x37] = 1;  // 256 bytes a sector, high byte
    std::vector<bool> used(static_cast<size_t>(disk.tracks) * 16, false);
    for (int sector = 0; sector < 16; ++sector) {
        // Track 0 and the catalog track are marked by hand, because the allocator never hands them
        // out.
        used[static_cast<size_t>(sector)] = true;
        used[static_cast<size_t>(catalog_track * 16 + sector)] = true;
    }
    for (size_t i = 0; i < allocator.next; ++i) {
        used[static_cast<size_t>(allocator.order[i].first * 16 + allocator.order[i].second)] = true;
    }
    // Four bytes a track from 0x38 leave room for 50 tracks: 0x38 + 4 * 50 = 256, the end of the
    // sector.
    for (int track = 0; track < disk.tracks && track < 50; ++track) {
        uint16_t free_map = 0;
        for (int sector = 0; sector < 16; ++sector) {
            // A set bit means free. If only sectors 15 and 14 are used, the map is 0x3FFF, stored
            // as 3F then FF, with the upper eight sectors in the first byte.
            if (!used[static_cast<size_t>(track * 16 + sector)]) free_map |= static_cast<uint16_t>(1u << sector);
        }
        vtoc[0x38 + 4 * track] = static_cast<uint8_t>(free_map >> 8);
        vtoc[0x39 + 4 * track] = static_cast<uint8_t>(free_map & 0xFF);
    }

    if (order != SectorOrder::prodos) return sectors.bytes;
    std::vector<uint8_t> image(sectors.bytes.size());
    // Only whole sectors move, and only within their track. Track and sector links inside them
    // keep their DOS numbers, so a reader must undo the order before following them.
    for (int track = 0; track < disk.tracks; ++track) {
        for (int sector = 0; sector < 16; ++sector) {
            std::memcpy(image.data() + (static_cast<size_t>(track) * 16 + prodos_place[sector]) * sector_size,
                        sectors.at(track, sector), sector_size);
        }
    }
    return image;
}

std::vector<uint8_t> make_shape_data(const sample::Release& release) {
    std::vector<uint8_t> data(2048);
    if (release.variant == sample::Variant::noise) {
        Random random = variant_random(release, 1000);
        for (uint8_t& byte : data) byte = static_cast<uint8_t>(random.next());
        return data;
    }
    if (release.variant == sample::Variant::flat) {
        // One colour a tile: black, white, or dots on every other column
        // (starting at the first or the second) in either colour group.
        constexpr uint8_t rows[6][2] = {{0x00, 0x00}, {0x7F, 0x7F}, {0x55, 0x2A},
                                        {0x2A, 0x55}, {0xD5, 0xAA}, {0xAA, 0xD5}};
        // A byte holds seven dots, an odd number, so the halves need opposite patterns to go on
        // evenly: 0x55 lights columns 0, 2, 4 and 6, and 0x2A lights 8, 10 and 12.
        for (int n = 0; n < 64; ++n)
            for (int r = 0; r < 16; ++r)
                for (int b = 0; b < 2; ++b) data[static_cast<size_t>((r * 64 + n) * 2 + b)] = rows[n % 6][b];
        return data;
    }
    for (int n = 0; n < 64; ++n) {
        const DotTile tile = make_tile(n);
        for (int r = 0; r < 16; ++r) {
            for (int b = 0; b < 2; ++b) {
                // The top bit carries the colour group and bit 0 is the leftmost dot of the half.
                uint8_t byte = tile.group[b] ? 0x80 : 0;
                for (int bit = 0; bit < 7; ++bit) {
                    if (tile.dots[r][7 * b + bit]) byte |= static_cast<uint8_t>(1u << bit);
                }
                data[static_cast<size_t>((r * 64 + n) * 2 + b)] = byte;
            }
        }
    }
    return data;
}

// Builds the whole map and keeps one part. It still matches make_monster_table for the same
// number, because make_map repeats itself exactly.
std::vector<uint8_t> make_map_codes(int map_index) { return make_map(map_index).codes; }

std::vector<uint8_t> make_monster_table(int map_index) { return make_map(map_index).monsters; }

namespace {

SampleDisk make_disk(int disk_number, const sample::Release& release) {
    SampleDisk disk;
    if (disk_number == 0) {
        const std::string hello = "10 PRINT \"ULTIMATE ADVENTURE\"\r";
        SampleFile program;
        program.name = "HELLO";
        program.file_type = 0x02;
        program.data.assign(hello.size() + 2, 0);
        // Two length bytes, low first, stand before the text. It is 30 bytes long, so the high
        // byte stays 0; a text of 256 bytes or more would need data[1] set as well.
        program.data[0] = static_cast<uint8_t>(hello.size());
        std::memcpy(program.data.data() + 2, hello.data(), hello.size());
        disk.files.push_back(program);
        disk.files.push_back(make_binary_file("SHAPES", make_shape_data(release), -1, 0x0800));
        disk.files.back().file_type = 0x84;  // locked
        // With its header the file has 604 bytes, so it takes three data sectors and one list, and
        // a catalog entry that readers must pass over.
        SampleFile old = make_binary_file("SHAPES.OLD", std::vector<uint8_t>(600, 0x55));
        old.deleted = true;
        disk.files.push_back(old);
    }
    for (int i = 0; i < map_count; ++i) {
        const MapEntry& entry = map_catalogue[static_cast<size_t>(i)];
        // Numbers must match entry.disk: 0 for the player disk, 1 for the galactic one.
        if (entry.disk != disk_number) continue;
        const SampleMap map = release.variant == sample::Variant::sample ? make_map(i) : make_variant_map(i, release);
        disk.files.push_back(make_binary_file(entry.map_file, map.codes, -1, 0x6000));
        // Codes take 18 sectors and a table of 256 bytes takes 3, lists included, so each map
        // costs 21 of the disk's sectors.
        disk.files.push_back(make_binary_file(entry.mon_file, map.monsters, -1, 0x7000));
    }
    return disk;
}

}  // namespace

SampleDisk make_player_disk(const sample::Release& release) { return make_disk(0, release); }

SampleDisk make_galactic_disk(const sample::Release& release) { return make_disk(1, release); }

// Returns 0 when every byte was written and the file closed without error, otherwise -1. A failed
// write can leave a partial file behind.
int write_file_bytes(const std::string& path, const std::vector<uint8_t>& bytes) {
    FilePtr file = open_file(path.c_str(), "wb");
    if (!file) return -1;
    const bool written = std::fwrite(bytes.data(), 1, bytes.size(), file.get()) == bytes.size();
    // fclose stands first so that it runs even after a short write, and its result counts because
    // buffered bytes may only fail to reach the disk then. release() keeps FilePtr from closing
    // the file a second time.
    return (std::fclose(file.release()) == 0 && written) ? 0 : -1;
}

// Both disks' contents are made before anything is written. The first failure prints the path and
// returns 1, so the first image may already be there when the second one fails.
int write_sample_release(const std::string& directory, SectorOrder order, const sample::Release& release) {
    const struct {
        const char* name;
        SampleDisk disk;
    } outputs[] = {{"U2Master.dsk", make_player_disk(release)}, {"U2Galaxy.dsk", make_galactic_disk(release)}};
    for (const auto& output : outputs) {
        const std::string path = join_path(directory.c_str(), output.name);
        if (write_file_bytes(path, build_dos33_image(output.disk, order)) != 0) {
            std::printf("error: write '%s'\n", path.c_str());
            return 1;
        }
    }
    return 0;
}

}  // namespace apple2
