// Shared by the fuzz targets: quiet standard output, scratch files in
// memory-backed storage, and the patch records that the whole-run targets
// apply to their game data.
#pragma once

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "map_rows.h"

// The programs print their messages on standard output; a fuzzer run does
// not need them. Standard input reads as empty, so an overwrite question is
// answered "no" at once.
inline void silence_stdout() {
    std::freopen("/dev/null", "w", stdout);
    std::freopen("/dev/null", "r", stdin);
}

// A folder of this process in memory-backed storage, removed at exit.
inline const std::string& scratch_dir() {
    // Kept until exit on purpose: the handler that removes the folder runs
    // after the static objects are gone.
    static const std::string* const dir = [] {
        const char* base = access("/dev/shm", W_OK) == 0 ? "/dev/shm" : "/tmp";
        auto* path = new std::string(std::string(base) + "/u2fuzz-" + std::to_string(getpid()));
        std::filesystem::create_directories(*path);
        std::atexit([] {
            std::error_code ignored;
            std::filesystem::remove_all(scratch_dir(), ignored);
        });
        return path;
    }();
    return *dir;
}

inline std::string scratch_path(const char* name) { return scratch_dir() + "/" + name; }

inline bool write_scratch(const std::string& path, const uint8_t* data, size_t size) {
    std::FILE* file = std::fopen(path.c_str(), "wb");
    if (file == nullptr) return false;
    const bool ok = std::fwrite(data, 1, size, file) == size;
    return std::fclose(file) == 0 && ok;
}

inline std::vector<uint8_t> read_whole_file(const std::string& path) {
    std::vector<uint8_t> bytes;
    std::FILE* file = std::fopen(path.c_str(), "rb");
    if (file == nullptr) return bytes;
    uint8_t buffer[65536];
    size_t count;
    while ((count = std::fread(buffer, 1, sizeof buffer, file)) > 0) bytes.insert(bytes.end(), buffer, buffer + count);
    std::fclose(file);
    return bytes;
}

// Copies `size` bytes of the input from `offset` (zeros where it ends).
inline std::vector<uint8_t> input_block(const uint8_t* data, size_t size, size_t offset, size_t length) {
    std::vector<uint8_t> block(length, 0);
    if (offset < size) std::copy_n(data + offset, std::min(length, size - offset), block.begin());
    return block;
}

// Patch records, as the whole-run targets read their input after its first
// byte of options: a file number (taken modulo the number of files), a
// 24-bit little-endian offset, a count, then that many bytes written over
// the file from the offset (taken modulo the file's size; the bytes that
// would run past the end are dropped). A count of 0 cuts the file at the
// offset instead, and an offset of 0xFFFFFF with a count of 0 removes it.
struct PatchedFile {
    std::vector<uint8_t> bytes;
    bool removed = false;
    bool changed = false;
};

inline void apply_patches(const uint8_t* data, size_t size, std::vector<PatchedFile>& files) {
    size_t at = 0;
    while (at + 5 <= size && !files.empty()) {
        PatchedFile& file = files[data[at] % files.size()];
        const size_t offset = data[at + 1] | (data[at + 2] << 8) | (static_cast<size_t>(data[at + 3]) << 16);
        const size_t count = data[at + 4];
        at += 5;
        file.changed = true;
        if (count == 0) {
            if (offset == 0xFFFFFF) file.removed = true;
            else if (offset < file.bytes.size()) file.bytes.resize(offset);
            continue;
        }
        const size_t available = std::min(count, size - at);
        if (!file.bytes.empty()) {
            const size_t start = offset % file.bytes.size();
            const size_t n = std::min(available, file.bytes.size() - start);
            std::copy_n(data + at, n, file.bytes.begin() + static_cast<std::ptrdiff_t>(start));
        }
        at += available;
    }
}

// Writes the changed files of a patched set into `dir`, or removes them.
inline void write_patched(const std::string& dir, const std::vector<std::string>& names,
                          const std::vector<PatchedFile>& files) {
    for (size_t i = 0; i < files.size(); ++i) {
        if (!files[i].changed) continue;
        const std::string path = dir + "/" + names[i];
        if (files[i].removed) std::remove(path.c_str());
        else write_scratch(path, files[i].bytes.data(), files[i].bytes.size());
    }
}

// A folder for a whole run's maps, each name a link to /dev/null: the maps
// are drawn and written as ever, but no run waits for 31 real files.
inline std::string null_maps_dir() {
    const std::string dir = scratch_path("maps");
    std::filesystem::create_directories(dir);
    for (const MapRow& row : map_rows) {
        const std::string link = dir + "/" + row.bmp_name;
        std::remove(link.c_str());
        std::filesystem::create_symlink("/dev/null", link);
    }
    return dir;
}

// Runs `body` with the working directory set to `dir`, then goes back.
template <class Body>
int in_directory(const std::string& dir, Body body) {
    const int back = open(".", O_RDONLY | O_DIRECTORY);
    if (back < 0 || chdir(dir.c_str()) != 0) {
        if (back >= 0) close(back);
        return -1;
    }
    const int result = body();
    if (fchdir(back) != 0) std::abort();
    close(back);
    return result;
}

// An argument vector the programs may read (they take char**).
struct Arguments {
    std::vector<std::string> words;
    std::vector<char*> pointers;
    void add(const std::string& word) { words.push_back(word); }
    char** argv() {
        pointers.clear();
        for (std::string& word : words) pointers.push_back(word.data());
        pointers.push_back(nullptr);
        return pointers.data();
    }
    int argc() const { return static_cast<int>(words.size()); }
};
