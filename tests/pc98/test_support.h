// Helpers of the karsvik tests: temporary folders, running programs with
// a given standard input, FAT12 images made by mkfs.fat and mtools, and
// patching bytes of an FDI image.
#pragma once

#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "program_under_test.h"

namespace fs = std::filesystem;

inline constexpr int32_t fdi_header = 4096;

struct TempDir {
    fs::path path;
    TempDir() {
        std::string pattern = (fs::temp_directory_path() / "karsvik_test_XXXXXX").string();
        if (mkdtemp(pattern.data()) != nullptr) path = pattern;
    }
    ~TempDir() {
        std::error_code ignored;
        fs::remove_all(path, ignored);
    }
    std::string operator/(const std::string& name) const { return (path / name).string(); }
};

inline std::vector<uint8_t> read_bytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

inline void write_bytes(const std::string& path, const std::vector<uint8_t>& bytes) {
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

struct RunResult {
    int status = -1;
    std::string output;
};

// Runs `program` with `args` in `directory`, feeding `input` as standard
// input (empty input: the input ends at once) and collecting standard output.
// A Windows .exe runs under wine.
inline RunResult run_program(const std::string& program, const std::vector<std::string>& args,
                             const std::string& directory, const std::string& input = "") {
    RunResult result;
    const std::string in_path = directory + "/.stdin";
    const std::string out_path = directory + "/.stdout";
    const bool wine = !e2e::launcher(program).empty();
    write_bytes(in_path, std::vector<uint8_t>(input.begin(), input.end()));
    pid_t child = fork();
    if (child == 0) {
        if (chdir(directory.c_str()) != 0) _exit(127);
        if (!std::freopen(in_path.c_str(), "rb", stdin) || !std::freopen(out_path.c_str(), "wb", stdout)) _exit(127);
        std::vector<char*> argv;
        if (wine) {
            setenv("WINEDEBUG", "-all", 1);
            argv.push_back(const_cast<char*>("wine"));
        }
        argv.push_back(const_cast<char*>(program.c_str()));
        for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        if (wine) execvp("wine", argv.data());
        else execv(program.c_str(), argv.data());
        _exit(127);
    }
    int status = 0;
    waitpid(child, &status, 0);
    result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    std::vector<uint8_t> out = read_bytes(out_path);
    result.output = e2e::console_text(std::string(out.begin(), out.end()));
    std::error_code ignored;
    fs::remove(in_path, ignored);
    fs::remove(out_path, ignored);
    return result;
}

inline bool have_tool(const char* name) {
    return std::system((std::string("command -v ") + name + " >/dev/null 2>&1").c_str()) == 0;
}

// A shell command whose output is dropped; true when it succeeded.
inline bool shell(const std::string& command) {
    return std::system(("MTOOLS_SKIP_CHECK=1 MTOOLS_NO_VFAT=1 " + command + " >/dev/null 2>&1").c_str()) == 0;
}

inline std::string quoted(const std::string& text) { return "'" + text + "'"; }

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
    return shell("mkfs.fat -C " + std::string(g.options) + " " + quoted(raw) + " " + std::to_string(g.kilobytes));
}

inline bool mcopy_in(const std::string& raw, const std::string& file, const std::string& name) {
    return shell("mcopy -i " + quoted(raw) + " " + quoted(file) + " ::" + name);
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
inline void set_fat12(std::vector<uint8_t>& bytes, size_t fat_offset, int cluster, int value) {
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
    const std::string fdi = dir / "sample.fdi";
    if (run_program(SAMPLE_MAKER, {fdi}, dir.path.string()).status != 0) return false;
    for (const char* name : {"MAP.DAT", "HEAP.DAT", "U2TILE.BIN", "U2TILE.BI1", "U2TILE.BI2"}) {
        const std::string out = dir / (std::string("sample.") + name);
        if (!shell("mcopy -i " + quoted(fdi) + "@@4096 ::" + name + " " + quoted(out))) return false;
        game.files.emplace_back(name, read_bytes(out));
    }
    return true;
}

// A disk made by mkfs.fat (first format) holding `game`'s files under their
// names, as the FDI image `fdi`.
inline bool game_disk(const TempDir& dir, const GameFiles& game, const std::string& fdi) {
    const std::string raw = dir / "game.img";
    std::error_code ignored;
    fs::remove(raw, ignored);
    if (!make_raw_fat(raw, 0)) return false;
    for (const auto& [name, bytes] : game.files) {
        const std::string file = dir / ("part." + name);
        write_bytes(file, bytes);
        if (!mcopy_in(raw, file, name)) return false;
    }
    make_fdi(raw, fdi);
    return true;
}
