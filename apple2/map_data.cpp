#include "map_data.h"

#include <cstdio>

#include "dos33.h"

namespace apple2 {

namespace {

int read_one(const Dos33Image& image, const char* disk_path, const char* name, uint8_t* destination,
             int32_t length) {
    int32_t count = dos33_read_file(image, name, destination, length);
    if (count < 0) {
        std::printf("error: read disk image '%s/%s'\n", disk_path, name);
        return -1;
    }
    if (count != length) {
        std::printf("error: read disk image '%s/%s' size=0x%X\n", disk_path, name, static_cast<unsigned>(count));
        return -1;
    }
    return 0;
}

int read_all(Dos33Image (&images)[2], const char* const disk_paths[2], SectorOrder order, const MapCatalogue& catalogue,
             std::span<MapBlock, map_count> blocks, const MapSelection& selected) {
    bool needed[2] = {false, false};
    for (int i = 0; i < map_count; ++i) {
        if (selected[static_cast<size_t>(i)]) needed[catalogue[i].disk == 0 ? 0 : 1] = true;
    }
    for (int disk = 0; disk < 2; ++disk) {
        if (!needed[disk]) continue;
        if (dos33_open_image(images[disk], disk_paths[disk], order, 1) != 0) {
            std::printf("error: read disk image '%s'\n", disk_paths[disk]);
            return -1;
        }
    }
    for (int i = 0; i < map_count; ++i) {
        if (!selected[static_cast<size_t>(i)]) continue;
        const MapEntry& entry = catalogue[i];
        const int disk = entry.disk == 0 ? 0 : 1;
        MapBlock& block = blocks[i];
        if (read_one(images[disk], disk_paths[disk], entry.map_file, block.tile_codes, sizeof block.tile_codes) != 0 ||
            read_one(images[disk], disk_paths[disk], entry.mon_file, reinterpret_cast<uint8_t*>(&block.monsters),
                     sizeof block.monsters) != 0) {
            return -1;
        }
    }
    return 0;
}

}  // namespace

int read_map_data(const char* const disk_paths[2], SectorOrder order, const MapCatalogue& catalogue,
                  std::span<MapBlock, map_count> blocks, const MapSelection& selected) {
    Dos33Image images[2];
    int result = read_all(images, disk_paths, order, catalogue, blocks, selected);
    dos33_close_image(images[0]);
    dos33_close_image(images[1]);
    return result;
}

}  // namespace apple2
