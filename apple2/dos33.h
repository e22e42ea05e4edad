// Read-only access to files in Apple II DOS 3.3 disk images.
//
// The whole image file is read into memory at open time and the catalog and
// every file's track/sector lists are decoded at once; finding and reading a
// file afterwards only follows those in-memory lists. Images come in DOS 3.3
// sector order or ProDOS block order; SectorOrder::detect asks
// dos33_open_image to try both.
//
//   Dos33Image image;
//   if (dos33_open_image(image, "U2Master.dsk", SectorOrder::dos, 1) == 0)
//       dos33_read_file(image, "SHAPES", buffer, 2048);
//   dos33_close_image(image);
//
// Results: 0 or a byte count on success, -1 on failure, after a message on
// standard output.
#pragma once

#include <cstdint>

#include "base/buffer.h"
#include "base/fresh_memory.h"

namespace apple2 {

// How the sectors of a track lie in an image file: DOS 3.3 order, ProDOS
// block order, or `detect` (try DOS 3.3 order first, then ProDOS order).
enum class SectorOrder : int32_t { detect = 0, dos = 1, prodos = 2 };

constexpr int dos33_sector_size = 256;
constexpr int dos33_sectors_per_track = 16;
constexpr int dos33_track_size = dos33_sector_size * dos33_sectors_per_track;
constexpr int dos33_pairs_per_list = 122;
constexpr int dos33_entries_per_sector = 7;
constexpr int dos33_name_length = 30;

// Logical sector number -> place of the sector within its track in the file.
inline constexpr uint8_t dos33_dos_order[16] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15};
inline constexpr uint8_t dos33_prodos_order[16] = {0, 14, 13, 12, 11, 10, 9, 8, 7, 6, 5, 4, 3, 2, 1, 15};

// One track/sector list sector. The records here are plain bytes and
// numbers, zero when made, so that they live in Buffers.
struct Dos33TsList {
    uint8_t next_track;
    uint8_t next_sector;
    uint16_t sector_offset;                   // place in the file of the first pair's sector
    uint8_t pairs[dos33_pairs_per_list][2];  // (track, sector) of the data sectors
};

struct Dos33FileEntry {
    uint32_t first_list;              // the file's list sectors: Dos33Image::ts_lists from here,
    uint32_t list_count;              // this many, in chain order; none when not read
    uint8_t ts_track;                 // 0xFF: deleted file
    uint8_t ts_sector;
    uint8_t file_type;                // bit 7: locked
    uint8_t name[dos33_name_length];  // as stored: bit 7 set, padded with 0xA0
    uint16_t sector_count;            // list sectors included
};

struct Dos33CatalogSector {
    uint8_t next_track;
    uint8_t next_sector;
    Dos33FileEntry entries[dos33_entries_per_sector];
};

struct Dos33Image {
    Buffer<Dos33CatalogSector> catalog;  // in chain order
    Buffer<Dos33TsList> ts_lists;        // every file's list sectors, file after file
    const uint8_t* order_table = dos33_dos_order;
    SectorOrder order = SectorOrder::detect;
    int32_t image_size = 0;
    int32_t track_count = 0;
    PageBuffer image_data;
    // Memory an unpacked image file leaves over (its bytes before they were
    // made sectors), for the next image opened in this record.
    PageBuffer spare;
};

// Reads the image file at `path` and decodes its catalog and lists. With
// `tolerate_loop` a catalog chain that comes back to a sector already read
// ends there. A record opened before gives its memory to the new image. After a failure the record may still hold the image buffer;
// close it in any case.
int dos33_open_image(Dos33Image& image, const char* path, SectorOrder order, int tolerate_loop);

// Releases the catalog, the lists and the image buffer and clears the record
// so that it can be opened again. (The record itself is the caller's.)
void dos33_close_image(Dos33Image& image);

// The first catalog entry whose stored name equals `name` (cut to 30
// characters, bit 7 set, padded with 0xA0), or nullptr.
const Dos33FileEntry* dos33_find_file(const Dos33Image& image, const char* name);

// Copies up to `length` bytes of the file's data (behind its length header)
// to `destination`, which is cleared first. Returns the count copied or -1.
int32_t dos33_read_file(const Dos33Image& image, const char* name, uint8_t* destination, int32_t length);

// The file's recorded length, or (sector count - 1) * 256 for types that
// record none; -1 when it is missing or unreadable. `sector_count`, when
// given, receives the sector count minus 1.
int32_t dos33_file_length(const Dos33Image& image, const char* name, int32_t* sector_count);

// The two decoding steps of dos33_open_image.
int read_catalog(Dos33Image& image, SectorOrder order, int tolerate_loop);
int read_ts_lists(Dos33Image& image);

// The 256 bytes of logical sector (track, sector) in the image, or nullptr
// when the sector number is above 15 or the sector is not wholly inside it.
const uint8_t* dos33_sector(const Dos33Image& image, int track, int sector);

}  // namespace apple2
