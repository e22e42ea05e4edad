// Helpers for tolbern's tests: disk images patched sector by sector (the
// folders, files and captured output come from test_files.h).
#pragma once

#include <algorithm>
#include <cstdint>
#include <string>

#include "dos33.h"
#include "apple2_sample.h"
#include "test_files.h"

using namespace apple2;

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
