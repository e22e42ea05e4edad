#include "game_data.h"

#include <cstdio>
#include <new>
#include <string>

#include "file.h"

namespace pc {

int read_data_file(const char* data_path, const char* name, uint8_t* buffer, std::size_t count, long offset) {
    std::string path;
    try {
        path = join_path(data_path, name);
    } catch (const std::bad_alloc&) {
        std::printf("error: memory exhausted!\n");
        return -1;
    }
    FilePtr file = open_file(path.c_str(), "rb");
    if (!file) {
        std::printf("error: open '%s'\n", path.c_str());
        return -1;
    }
    if (offset != 0 && std::fseek(file.get(), offset, SEEK_SET) != 0) {
        std::printf("error: seek '%s' 0x%X\n", path.c_str(), static_cast<unsigned>(offset));
        return -1;
    }
    // A longer file is fine: only `count` bytes from `offset` on are wanted.
    if (std::fread(buffer, 1, count, file.get()) != count) {
        std::printf("error: read '%s'\n", path.c_str());
        return -1;
    }
    return 0;
}

int read_map_data(const char* data_path, const MapCatalogue& catalogue, MapBlock* blocks,
                  const MapSelection& selected) {
    for (std::size_t i = 0; i < catalogue.size(); ++i) {
        if (!selected[i]) continue;
        const MapEntry& entry = catalogue[i];
        MapBlock& block = blocks[i];
        if (read_data_file(data_path, entry.map_file, block.tile_codes, sizeof block.tile_codes) < 0) {
            std::printf("error: read map data '%s'\n", entry.map_file);
            return -1;
        }
        auto* monsters = reinterpret_cast<uint8_t*>(&block.monsters);
        if (read_data_file(data_path, entry.mon_file, monsters, sizeof block.monsters) < 0) {
            std::printf("error: read npc data '%s'\n", entry.mon_file);
            return -1;
        }
    }
    return 0;
}

}  // namespace pc
