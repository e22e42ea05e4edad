// Helpers for tolbern's tests: temporary folders, whole files, captured
// output, and disk images patched sector by sector.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include "dos33.h"
#include "sample_disk.h"

using Bytes = std::vector<uint8_t>;

class TempDir {
public:
    TempDir() {
        std::random_device device;
        path_ = std::filesystem::temp_directory_path() /
                ("tolbern-test-" + std::to_string(device()) + "-" + std::to_string(device()));
        std::filesystem::create_directories(path_);
    }
    ~TempDir() {
        std::error_code error;
        std::filesystem::remove_all(path_, error);
    }
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    std::string file(const std::string& name) const { return (path_ / name).string(); }
    const std::filesystem::path& path() const { return path_; }

private:
    std::filesystem::path path_;
};

inline Bytes read_whole_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary | std::ios::ate);
    if (!in) return {};
    Bytes bytes(static_cast<size_t>(in.tellg()));
    in.seekg(0);
    in.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    return bytes;
}

inline void write_whole_file(const std::string& path, const Bytes& bytes) {
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// Runs `body` and returns what it printed on standard output.
template <class Body>
std::string printed_by(Body body) {
    std::fflush(stdout);
    testing::internal::CaptureStdout();
    body();
    std::fflush(stdout);
    return testing::internal::GetCapturedStdout();
}

// Logical sector (track, sector) of an image in DOS 3.3 order.
inline uint8_t* logical_sector(Bytes& image, int track, int sector) {
    return image.data() + (static_cast<size_t>(track) * 16 + sector) * 256;
}

// The same image in ProDOS order.
inline Bytes to_prodos_order(const Bytes& image) {
    Bytes reordered(image.size());
    for (size_t track = 0; track < image.size() / 4096; ++track) {
        for (int sector = 0; sector < 16; ++sector) {
            std::copy_n(image.begin() + static_cast<std::ptrdiff_t>((track * 16 + sector) * 256), 256,
                        reordered.begin() + static_cast<std::ptrdiff_t>((track * 16 + dos33_prodos_order[sector]) * 256));
        }
    }
    return reordered;
}

// The catalog entry bytes of the `index`th file of a disk built by
// build_dos33_image (seven entries a catalog sector, from 17/15 down).
inline uint8_t* catalog_entry(Bytes& image, int index) {
    return logical_sector(image, 17, 15 - index / 7) + 11 + 35 * (index % 7);
}

// Index of the file called `name` in `disk`, or -1.
inline int file_index(const SampleDisk& disk, const std::string& name) {
    for (size_t i = 0; i < disk.files.size(); ++i) {
        if (disk.files[i].name == name) return static_cast<int>(i);
    }
    return -1;
}
