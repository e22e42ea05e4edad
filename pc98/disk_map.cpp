/*
 * Loads MAP.DAT and HEAP.DAT whole from the disk image, then cuts each catalogue entry's tile
 * codes and people-and-monster table out of them at the entry's offsets.
 */
#include "disk_map.h"

#include <cstdio>
#include <cstring>
#include <new>
#include <vector>

#include "base/fresh_memory.h"
#include "disk/fat12.h"
#include "disk_forms.h"

namespace pc98 {

namespace {

// The buffer's size is the read limit, so the caller sizes it first.
int read_whole(const fat12::DiskImage& image, const char* disk_path, const char* name, PageBuffer& buffer) {
    if (fat12::read_image_file(image, name, buffer.data(), static_cast<int32_t>(buffer.size()), 1) != 0) {
        std::printf("error: read disk image '%s/%s'\n", disk_path, name);
        return -1;
    }
    return 0;
}

}  // namespace

// `blocks` needs room for catalogue.size() entries; a failure returns before any of them is
// written.
int read_disk_map_data(DiskSource& disk, const MapCatalogue& catalogue, DiskMapBlock* blocks) {
    // Cleared first: a file shorter than its buffer leaves zeros behind its end.
    PageBuffer map_data;  // some 160 KB: its pages made present at once
    PageBuffer heap_data;
    if (!map_data.resize(map_dat_size, disk.arena) || !heap_data.resize(heap_dat_size, disk.arena)) {
        std::printf("error: memory exhausted!\n");
        return -1;
    }
    if (open_disk_source(disk) != 0) return -1;
    if (read_whole(disk.image, disk.path, "MAP.DAT", map_data) != 0) return -1;
    if (read_whole(disk.image, disk.path, "HEAP.DAT", heap_data) != 0) return -1;
    for (size_t i = 0; i < catalogue.size(); ++i) {
        const MapEntry& entry = catalogue[i];
        DiskMapBlock& block = blocks[i];
        // Whatever the copies below skip stays 0, which in npc_table means empty slots.
        std::memset(&block, 0, sizeof block);
        // The largest offset that passes is 0x28000, since 0x28000 + 4096 = 0x29000, the buffer's
        // size.
        if (static_cast<uint64_t>(entry.map_offset) + sizeof block.tile_codes <= map_data.size())
            std::memcpy(block.tile_codes, map_data.data() + entry.map_offset, sizeof block.tile_codes);
        if (entry.heap_offset >= 0) {
            if (static_cast<uint64_t>(entry.heap_offset) + sizeof block.npc_table <= heap_data.size())
                std::memcpy(block.npc_table, heap_data.data() + entry.heap_offset, sizeof block.npc_table);
        } else if (entry.fixed_npcs == 1) {
            // Fills 4 of the 64 records; the other 60 stay empty.
            std::memcpy(block.npc_table, fixed_npc_records, sizeof fixed_npc_records);
        }
    }
    return 0;
}

}  // namespace pc98
