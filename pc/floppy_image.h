// IBM PC floppy images: the raw sectors of a FAT12 disk of 160, 180, 320,
// 360, 720, 1,200 or 1,440 KB. The FAT layout comes from the boot sector's
// BIOS parameter block, or, on the early disks that have none, from the
// media byte at the start of the FAT and the image's size. The sectors are
// read as they are, or from an HFE image's tracks (common/hfe.h).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "disk/fat12.h"

namespace pc {

// The disk's geometry and FAT layout. Returns 0, or -1 with `why` set to
// one line: the size fits no floppy, or the boot sector disagrees with it.
int find_floppy_layout(const PageBuffer& bytes, fat12::DiskFormat& layout, std::string& why);

// Reads the image at `path` and its first FAT. Returns 0, or -1 with `why`
// set (the file-reading messages are printed as they happen).
int open_floppy_image(fat12::DiskImage& image, const char* path, std::string& why);

}  // namespace pc
