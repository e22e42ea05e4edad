// Helpers of the karsvik tests: FAT12 images made by mkfs.fat and mtools,
// and patching bytes of an FDI image.
#pragma once

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "pc98_sample.h"
#include "program_under_test.h"
#include "test_files.h"

namespace fs = std::filesystem;

inline constexpr int32_t fdi_header = 4096;

inline std::vector<uint8_t> read_bytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

inline void write_bytes(const std::string& path, const std::vector<uint8_t>& bytes) {
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

using e2e::RunResult;
using e2e::run_program;

inline bool have_tool(const char* name) { return e2e::have_program(name); }

// Runs an outside tool (`words`: its name, then its arguments) in the
// current directory, with mtools' checks of the image's geometry and its
// long names off.
inline RunResult tool_run(const std::vector<std::string>& words) {
    setenv("MTOOLS_SKIP_CHECK", "1", 1);
    setenv("MTOOLS_NO_VFAT", "1", 1);
    const std::vector<std::string> arguments(words.begin() + 1, words.end());
    return run_program(words[0], arguments, fs::current_path());
}

// The same; true when the tool succeeded.
inline bool run_tool(const std::vector<std::string>& words) { return tool_run(words).status == 0; }

// mkfs.fat options for the three disk formats, in table order.
struct MkfsGeometry {
    const char* options;
    int kilobytes;
};
inline constexpr MkfsGeometry mkfs_geometries[3] = {
    {"-S 1024 -s 1 -f 2 -r 192 -F 12 -R 1 -M 0xFE", 1232},
    {"-S 512 -s 2 -f 2 -r 112 -F 12 -R 1 -M 0xF9", 720},
    {"-S 512 -s 2 -f 2 -r 112 -F 12 -R 1 -M 0xFB", 640},
};

inline bool make_raw_fat(const std::string& raw, int geometry) {
    const MkfsGeometry& g = mkfs_geometries[geometry];
    std::vector<std::string> words = {"mkfs.fat", "-C"};
    std::istringstream options(g.options);
    for (std::string option; options >> option;) words.push_back(option);
    words.push_back(raw);
    words.push_back(std::to_string(g.kilobytes));
    return run_tool(words);
}

inline bool mcopy_in(const std::string& raw, const std::string& file, const std::string& name) {
    return run_tool({"mcopy", "-i", raw, file, "::" + name});
}

// Turns a raw FAT12 image into an FDI one: a 4096-byte header in front.
inline void make_fdi(const std::string& raw, const std::string& fdi) {
    std::vector<uint8_t> bytes(fdi_header, 0);
    std::vector<uint8_t> disk = read_bytes(raw);
    bytes.insert(bytes.end(), disk.begin(), disk.end());
    write_bytes(fdi, bytes);
}

// Deterministic file contents.
inline std::vector<uint8_t> pattern_bytes(size_t size, uint32_t seed) {
    std::vector<uint8_t> bytes(size);
    uint32_t x = seed * 2654435761u + 1;
    for (uint8_t& b : bytes) {
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        b = static_cast<uint8_t>(x);
    }
    return bytes;
}

// Sets a 12-bit entry of the FAT that starts at byte `fat_offset`.
template <class Bytes>
inline void set_fat12(Bytes& bytes, size_t fat_offset, int cluster, int value) {
    uint8_t* p = bytes.data() + fat_offset + static_cast<size_t>(cluster / 2 * 3);
    if (cluster % 2 == 0) {
        p[0] = static_cast<uint8_t>(value);
        p[1] = static_cast<uint8_t>((p[1] & 0xF0) | ((value >> 8) & 0x0F));
    } else {
        p[1] = static_cast<uint8_t>((p[1] & 0x0F) | ((value << 4) & 0xF0));
        p[2] = static_cast<uint8_t>(value >> 4);
    }
}

// The sample release's files, for tests that build variants of its disk.
struct GameFiles {
    std::vector<std::pair<std::string, std::vector<uint8_t>>> files;  // disk order
    std::vector<uint8_t>* find(const std::string& name) {
        for (auto& [n, bytes] : files)
            if (n == name) return &bytes;
        return nullptr;
    }
};

// Writes the sample image with the generator and copies its five files out
// with mcopy.
inline bool sample_files(const TempDir& dir, GameFiles& game) {
    const std::string fdi = dir.file("sample.fdi");
    if (pc98::write_sample_release(fdi.c_str()) != 0) return false;
    for (const char* name : {"MAP.DAT", "HEAP.DAT", "U2TILE.BIN", "U2TILE.BI1", "U2TILE.BI2"}) {
        const std::string out = dir.file(std::string("sample.") + name);
        if (!run_tool({"mcopy", "-i", fdi + "@@4096", std::string("::") + name, out})) return false;
        game.files.emplace_back(name, read_bytes(out));
    }
    return true;
}

// A disk made by mkfs.fat (first format) holding `game`'s files under their
// names, as the FDI image `fdi`.
inline bool game_disk(const TempDir& dir, const GameFiles& game, const std::string& fdi) {
    const std::string raw = dir.file("game.img");
    std::error_code ignored;
    fs::remove(raw, ignored);
    if (!make_raw_fat(raw, 0)) return false;
    for (const auto& [name, bytes] : game.files) {
        const std::string file = dir.file("part." + name);
        write_bytes(file, bytes);
        if (!mcopy_in(raw, file, name)) return false;
    }
    make_fdi(raw, fdi);
    return true;
}
