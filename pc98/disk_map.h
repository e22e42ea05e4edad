// The maps of the PC-98 release: MAP.DAT holds 41 blocks of 64 x 64 tile
// codes, HEAP.DAT 28 tables of 64 people-and-monster records (table k goes
// with block k). read_disk_map_data builds one DiskMapBlock per catalogue
// entry.
#pragma once

#include <cstdint>

#include "catalogue.h"
#include "disk_forms.h"

namespace pc98 {

struct NpcRecord {
    uint8_t npc_x;
    uint8_t npc_y;
    uint8_t unused1[2];
    uint8_t npc_tile;  // 0 marks an empty slot
    uint8_t unused2[3];
};

constexpr int npc_record_count = 64;

struct DiskMapBlock {
    uint8_t tile_codes[4096];  // byte 64 * y + x
    NpcRecord npc_table[npc_record_count];
};
static_assert(sizeof(NpcRecord) == 8);
static_assert(sizeof(DiskMapBlock) == 4608);

constexpr int32_t map_dat_size = 0x29000;
constexpr int32_t heap_dat_size = 0x3800;

// Pluto has no table in HEAP.DAT; these four records stand in for it.
inline constexpr NpcRecord fixed_npc_records[4] = {
    {9, 40, {0, 0}, 48, {0, 0, 0}},
    {50, 46, {0, 0}, 48, {0, 0, 0}},
    {15, 47, {0, 0}, 47, {0, 0, 0}},
    {61, 61, {0, 0}, 48, {0, 0, 0}},
};

// Fills `blocks` (31, catalogue order) from the disk image (any form
// open_floppy_image reads), opening it unless it is open. Files shorter
// than their buffers read as if padded with zeros. Returns 0 or -1.
int read_disk_map_data(DiskSource& disk, const MapCatalogue& catalogue, DiskMapBlock* blocks);

}  // namespace pc98
