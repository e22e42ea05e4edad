// Floppy images that keep each track as the disk controller read it:
// ImageDisk (IMD) and Teledisk (TD0, plain "TD" and "td" with advanced
// compression). Each is recognised by its content and decoded into a list
// of sectors, each named by the cylinder, head, sector number and size code
// of its ID field, with its data and the mark the image gives it;
// lay_out_sectors then puts them in disk order for the geometry a program
// chose. The layouts, references and traps are in TRACK-IMAGES.md.
#pragma once

#include <cstdint>
#include <span>
#include <string>

#include "base/buffer.h"
#include "base/fresh_memory.h"

namespace track_image {

// What the image says of a sector beside its data. Kept one byte a sector
// in disk order (fat12::DiskImage::sector_marks).
enum SectorMark : uint8_t {
    mark_good = 0,
    mark_unavailable = 1,  // the ID was found, the data was not: read as zeros
    mark_data_error = 2,   // data read with a CRC error: kept as read
    mark_deleted = 3,      // a deleted-data address mark
    mark_deleted_error = 4,
};

// The words of a mark in messages: "unavailable in the image, read as
// zeros", "data error", "deleted data", "deleted data with a data error".
const char* describe_sector_mark(uint8_t mark);

struct TrackSector {
    uint8_t cylinder;  // the ID field's C, H, R and N
    uint8_t head;
    uint8_t sector;
    uint8_t size_code;
    uint8_t mark;      // SectorMark
    int32_t bytes;     // data bytes stored: 0 when unavailable
    uint32_t data_at;  // where they lie in `data`
};

struct TrackImage {
    const char* form = nullptr;  // "IMD", "TD0" or "TD0 (advanced compression)", for messages
    Buffer<uint8_t> data;        // the sectors' data, decoded, `data_bytes` of it used
    size_t data_bytes = 0;
    Buffer<TrackSector> sectors;  // in the order the image holds them
};

// The most sector data an image may decode to: room for the largest floppy
// several times over.
constexpr size_t most_sector_data = 4u << 20;

// "IMD " at the start.
bool identify_imd(std::span<const uint8_t> file);
// "TD" or "td" at the start and a 12-byte header whose CRC holds.
bool identify_td0(std::span<const uint8_t> file);

// Decode a file the identify took. Return 0, or -1 with `why` set to one
// line saying where the file is damaged.
int decode_imd(std::span<const uint8_t> file, TrackImage& image, std::string& why);
int decode_td0(std::span<const uint8_t> file, TrackImage& image, std::string& why);

// The disk a program reads, in the terms of the ID fields.
struct DiskGeometry {
    int32_t cylinders;
    int32_t heads;
    int32_t sectors_per_track;  // numbered from 1
    int32_t bytes_per_sector;
};

// The geometry the sectors suggest: as many cylinders and heads as the
// largest IDs need, the sectors of cylinder 0 head 0 up to its largest
// number, and the size of its sector 1 (0 when that is absent).
DiskGeometry find_geometry(const TrackImage& image);

// Lays the sectors out in disk order (cylinder, head, sector 1 first); of
// two sectors with the same ID the first counts. `marks` receives one mark
// a sector, or stays empty when all are good. Returns 0, or -1 with `why`
// set: a sector missing from the image or of another size.
int lay_out_sectors(const TrackImage& image, const DiskGeometry& geometry, PageBuffer& disk, Buffer<uint8_t>& marks,
                    std::string& why, PageArena* arena = nullptr);

// Teledisk's CRC-16 (polynomial 0xA097, initial 0, not reflected).
uint16_t td0_crc(std::span<const uint8_t> bytes);

}  // namespace track_image
