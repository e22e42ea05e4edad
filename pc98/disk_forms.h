// The forms a PC-98 floppy image comes in, recognised by their content
// (never by the file's name), each turned into the plain run of sectors the
// FAT12 reader reads: cylinder by cylinder, head by head, sector 1 first.
// The byte layouts are described in DISK-FORMATS.md.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "disk/fat12.h"

namespace pc98 {

// The header of the FDI images karsvik has always read: an image whose size
// is one of the three formats plus this many bytes is read as such,
// whatever its header holds.
constexpr int32_t fdi_header_bytes = 4096;

// A disk image decoded into its sectors.
struct DiskSectors {
    const char* form = nullptr;  // "D88", "NFD r0", ... for messages
    const fat12::DiskFormat* format = nullptr;
    PageBuffer bytes;  // the image, `header_bytes` of header first
    int32_t header_bytes = 0;
    Buffer<uint8_t> marks;  // IMD, TD0 and HFE: each sector's mark, or empty when all are good
};

// Recognises the form of `file` and fills `disk` (taking the bytes of
// `file` where the sectors lie in it as they are). The forms are tried in
// this order, the first that knows the file reading it: FDI of the size
// above; NFD r0 and r1 (their signatures); IMD, TD0 and HFE (their
// signatures); D88 (its header); FDI by its header's geometry; DCP, DIP and
// bare sectors (by their sizes). Returns 0, or -1 with `why` set to one line
// saying what was found and why it cannot be read.
int decode_disk_forms(PageBuffer&& file, DiskSectors& disk, std::string& why);

// Opens the floppy image at `path` in any of its forms. Returns 0, or -1
// after the messages: the reader's "open error" and the like,
// "unsupported image 'PATH'" followed by the reason, or "can't get fat".
// The file's bytes come from `arena` where it is given.
int open_floppy_image(fat12::DiskImage& image, const char* path, PageArena* arena = nullptr);

// The floppy image of a run, opened by the first step that reads from it
// and kept for the others.
struct DiskSource {
    const char* path = nullptr;
    fat12::DiskImage image;
    bool open = false;
    PageArena* arena = nullptr;  // the run's fresh pages, for the image and what is read from it
};

// Opens the image unless it is open already. Returns 0, or -1 after
// open_floppy_image's messages and "error: read disk image 'PATH'".
int open_disk_source(DiskSource& disk);

}  // namespace pc98
