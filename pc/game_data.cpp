#include "game_data.h"

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <system_error>
#include <vector>
#include <new>
#include <string>

#include "base/file.h"
#include "floppy_image.h"

namespace pc {

namespace {

int read_image_file(const GameFiles& files, const std::string& path, const char* name, uint8_t* buffer,
                    std::size_t count, long offset) {
    const int64_t entry = fat12::find_root_entry(files.image, name, 1);
    if (entry < 0) {
        std::printf("error: open '%s'\n", path.c_str());
        return -1;
    }
    Buffer<uint8_t> bytes;
    if (fat12::read_entry_bytes(files.image, entry, bytes) != 0 || offset < 0 ||
        static_cast<uint64_t>(offset) > bytes.size() || bytes.size() - static_cast<uint64_t>(offset) < count) {
        std::printf("error: read '%s'\n", path.c_str());
        return -1;
    }
    std::memcpy(buffer, bytes.data() + offset, count);
    return 0;
}

}  // namespace

int open_game_files(GameFiles& files, const char* data_path) {
    files.data_path = data_path;
    std::error_code error;
    files.from_image = data_path != nullptr && std::filesystem::is_regular_file(data_path, error);
    if (!files.from_image) return 0;
    std::string why;
    if (open_floppy_image(files.image, data_path, why) != 0) {
        std::printf("error: unsupported image '%s': %s\n", data_path, why.c_str());
        return -1;
    }
    return 0;
}

int read_data_file(const GameFiles& files, const char* name, uint8_t* buffer, std::size_t count, long offset) {
    const std::string path = join_path(files.data_path, name);
    if (files.from_image) return read_image_file(files, path, name, buffer, count, offset);
    FilePtr file = open_file(path.c_str(), "rb");
    if (!file) {
        std::printf("error: open '%s'\n", path.c_str());
        return -1;
    }
    // One read straight into the buffer: no stream buffer to set up for a
    // file read once.
    std::setvbuf(file.get(), nullptr, _IONBF, 0);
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

int read_map_data(const GameFiles& files, const MapCatalogue& catalogue, MapBlock* blocks,
                  const MapSelection& selected) {
    for (std::size_t i = 0; i < catalogue.size(); ++i) {
        if (!selected[i]) continue;
        const MapEntry& entry = catalogue[i];
        MapBlock& block = blocks[i];
        if (read_data_file(files, entry.map_file, block.tile_codes, sizeof block.tile_codes) < 0) {
            std::printf("error: read map data '%s'\n", entry.map_file);
            return -1;
        }
        auto* monsters = reinterpret_cast<uint8_t*>(&block.monsters);
        if (read_data_file(files, entry.mon_file, monsters, sizeof block.monsters) < 0) {
            std::printf("error: read npc data '%s'\n", entry.mon_file);
            return -1;
        }
    }
    return 0;
}

}  // namespace pc
