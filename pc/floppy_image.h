// IBM PC floppy images: the raw sectors of a FAT12 disk of 160, 180, 320,
// 360, 720, 1,200 or 1,440 KB, or the same disk as an ImageDisk (IMD),
// Teledisk (TD0) or HFE image, recognised by content. The FAT layout comes from the boot sector's
// BIOS parameter block, or, on the early disks that have none, from the
// media byte at the start of the FAT and the image's size.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "disk/fat12.h"

namespace pc {

// The geometry and FAT layout of a disk of raw sectors. Returns 0, or -1
// with `why` set to one line: the size fits no floppy, or the boot sector
// disagrees with it.
int find_floppy_layout(const PageBuffer& bytes, fat12::DiskFormat& layout, std::string& why);

// Recognises the form of a floppy image's `bytes` (IMD, TD0, else raw
// sectors) and leaves the disk's raw sectors there, with their layout and,
// for IMD and TD0, each sector's mark (empty when all are good). Returns 0,
// or -1 with `why` set to one line.
int decode_floppy_forms(PageBuffer& bytes, fat12::DiskFormat& layout, Buffer<uint8_t>& marks, std::string& why);

// Reads the image at `path` in any of its forms and its first FAT, keeping
// the marks IMD and TD0 give sectors. Returns 0, or -1 with `why` set (the
// file-reading messages are printed as they happen).
int open_floppy_image(fat12::DiskImage& image, const char* path, std::string& why);

}  // namespace pc
