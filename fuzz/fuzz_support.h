// Shared by the fuzz targets: quiet standard output, scratch files in
// memory-backed storage, templates that inputs change in place, and the
// patch records and map choice of the whole-run targets.
#pragma once

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <initializer_list>
#include <string>
#include <utility>
#include <vector>

#include "base/fresh_memory.h"
#include "maps/map_rows.h"

// AddressSanitizer holds freed memory back for 256 MB of allocations by
// default, so that every buffer an input allocates lands on pages never
// touched before, and their faults took more time than the inputs'
// work. 16 MB still holds each input's frees for many inputs after.
// (One definition: each target is one file that includes this header.)
extern "C" __attribute__((used)) const char* __asan_default_options() { return "quarantine_size_mb=16"; }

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

// A template that every input changes in a few places. The working copy
// (in memory, and in a scratch file as well when `path` is set) is made
// once; what an input changes is recorded and put back afterwards, so that
// an input costs what it changes, not the size of the template.
struct Overlay {
    std::vector<uint8_t> pristine;  // the template
    PageBuffer bytes;               // the template as this input changed it
    std::string path;               // the scratch file holding `bytes`, if any
    bool removed = false;           // the scratch file is removed
    std::vector<std::pair<size_t, size_t>> changed;  // offset, length
    const uint8_t* lent = nullptr;  // the storage of `bytes` while a reader holds it
};

inline void write_span(const Overlay& overlay, size_t offset, size_t length) {
    if (overlay.path.empty() || overlay.removed || length == 0) return;
    const int file = open(overlay.path.c_str(), O_WRONLY);
    if (file < 0) std::abort();
    if (pwrite(file, overlay.bytes.data() + offset, length, static_cast<off_t>(offset)) != static_cast<ssize_t>(length))
        std::abort();
    close(file);
}

inline void make_overlay(Overlay& overlay, std::vector<uint8_t> template_bytes, std::string path = {}) {
    overlay.pristine = std::move(template_bytes);
    overlay.bytes.assign(overlay.pristine.begin(), overlay.pristine.end());
    overlay.path = std::move(path);
    if (!overlay.path.empty() &&
        !write_scratch(overlay.path, overlay.pristine.data(), overlay.pristine.size()))
        std::abort();
}

// Copies up to `length` bytes over the working copy from `offset` (those
// that would run past its end are dropped). Returns the count copied.
inline size_t lay_over(Overlay& overlay, size_t offset, const uint8_t* data, size_t length) {
    if (offset >= overlay.bytes.size()) return 0;
    const size_t n = std::min(length, overlay.bytes.size() - offset);
    std::memcpy(overlay.bytes.data() + offset, data, n);
    overlay.changed.emplace_back(offset, n);
    write_span(overlay, offset, n);
    return n;
}

// Cuts the working copy (and its file) to `size` bytes, if it is longer.
inline void cut_overlay(Overlay& overlay, size_t size) {
    if (size >= overlay.bytes.size()) return;
    overlay.changed.emplace_back(size, overlay.bytes.size() - size);
    overlay.bytes.resize(size);
    if (!overlay.path.empty() && !overlay.removed && truncate(overlay.path.c_str(), static_cast<off_t>(size)) != 0)
        std::abort();
}

inline void remove_overlay(Overlay& overlay) {
    if (!overlay.path.empty() && !overlay.removed) std::remove(overlay.path.c_str());
    overlay.removed = true;
}

// Puts the template back where the input changed it: the spans written
// over, the bytes cut off, the file removed.
inline void restore_overlay(Overlay& overlay) {
    overlay.bytes.resize(overlay.pristine.size());  // within its capacity: no new storage
    if (overlay.removed) {
        overlay.removed = false;
        if (!write_scratch(overlay.path, overlay.pristine.data(), overlay.pristine.size())) std::abort();
    }
    for (const auto& [offset, length] : overlay.changed) {
        std::copy_n(overlay.pristine.begin() + static_cast<std::ptrdiff_t>(offset), length,
                    overlay.bytes.begin() + static_cast<std::ptrdiff_t>(offset));
        write_span(overlay, offset, length);
    }
    overlay.changed.clear();
#if defined(U2_REPLAY)
    // The replays check that nothing else changed the template.
    if (!std::equal(overlay.bytes.begin(), overlay.bytes.end(), overlay.pristine.begin(), overlay.pristine.end()))
        std::abort();
    if (!overlay.path.empty() && read_whole_file(overlay.path) != overlay.pristine) std::abort();
#endif
}

// The working copy for a reader that takes its buffer. Give it back with
// return_overlay once the reader is done.
inline PageBuffer lend_overlay(Overlay& overlay) {
    overlay.lent = overlay.bytes.data();
    return std::move(overlay.bytes);
}

// Takes the working copy back from whichever of `places` holds it (a reader
// passes its buffer on from record to record) and restores it. A reader
// that dropped it (one that builds a buffer of its own) costs a new copy.
inline void return_overlay(Overlay& overlay, std::initializer_list<PageBuffer*> places) {
    overlay.bytes = PageBuffer();
    for (PageBuffer* place : places) {
        if (place->data() == overlay.lent) {
            overlay.bytes = std::move(*place);
            break;
        }
    }
    overlay.lent = nullptr;
    if (overlay.bytes.data() == nullptr) overlay.bytes.assign(overlay.pristine.begin(), overlay.pristine.end());
    // What a reader cut off is put back as well.
    if (const size_t kept = overlay.bytes.size(); kept < overlay.pristine.size())
        overlay.changed.emplace_back(kept, overlay.pristine.size() - kept);
    restore_overlay(overlay);
}

// Patch records, as the whole-run targets read their input after its
// options: a file number (taken modulo the number of files), a 24-bit
// little-endian offset, a count, then that many bytes written over the file
// from the offset (taken modulo the file's size; the bytes that would run
// past the end are dropped). A count of 0 cuts the file at the offset
// instead, and an offset of 0xFFFFFF with a count of 0 removes it. The files
// are overlays with scratch files; restore_overlay each afterwards.
inline void apply_patches(const uint8_t* data, size_t size, std::vector<Overlay>& files) {
    size_t at = 0;
    while (at + 5 <= size && !files.empty()) {
        Overlay& file = files[data[at] % files.size()];
        const size_t offset = data[at + 1] | (data[at + 2] << 8) | (static_cast<size_t>(data[at + 3]) << 16);
        const size_t count = data[at + 4];
        at += 5;
        if (count == 0) {
            if (offset == 0xFFFFFF) remove_overlay(file);
            else cut_overlay(file, offset);
            continue;
        }
        const size_t available = std::min(count, size - at);
        if (!file.bytes.empty()) lay_over(file, offset % file.bytes.size(), data + at, available);
        at += available;
    }
}

// The maps a whole run draws, as the words of --map, from one byte of its
// input: most values one map (the byte modulo 31), 224 to 254 three maps
// ten apart, 255 every map (no words). One map is the run's whole path
// through the release; every map costs thirty times as much.
inline std::string chosen_maps(uint8_t byte) {
    if (byte == 255) return {};
    const int first = byte % 31 + 1;
    if (byte < 224) return std::to_string(first);
    return std::to_string(first) + "," + std::to_string((first + 9) % 31 + 1) + "," +
           std::to_string((first + 19) % 31 + 1);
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
