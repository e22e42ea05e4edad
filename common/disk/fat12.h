// FAT12 floppy disks held in memory: the sectors of the disk (cylinder,
// head, sector order) behind a header of `header_bytes` bytes. The geometry
// and the FAT layout come from a DiskFormat record: one of the three
// PC-98 formats chosen by the file's size (open_disk_image), or whatever the
// caller worked out (attach_disk_data), such as an IBM PC boot sector.
//
// open_disk_image reads the whole file and decodes the first FAT; the file
// operations then work on the copy in memory. Messages are printed on
// standard output without a prefix. Results: 0 (or the value named) on
// success, -1 on failure.
//
// Every access is checked against `image_data` and `fat`: a damaged
// directory entry, chain or sector number never reads or writes outside
// them, and every chain walk ends (it is cut at a cluster seen before).
#pragma once

#include <cstdint>
#include <string_view>

#include "base/buffer.h"
#include "base/fresh_memory.h"
#include "disk/sector_state.h"

namespace fat12 {

// A 32-byte directory entry as decoded from the image.
struct DirEntry {
    uint8_t name[8];
    uint8_t extension[3];
    uint8_t attributes;
    uint16_t time;
    uint16_t date;
    uint16_t first_cluster;
    int32_t size;
};

constexpr int dir_entry_size = 32;
constexpr uint8_t attribute_directory = 0x10;

// A disk's geometry and FAT layout, in sectors.
struct DiskFormat {
    int32_t size;
    int32_t cylinders;
    int32_t heads;
    int32_t sectors_per_track;
    int32_t bytes_per_sector;
    int32_t total_sectors;
    int32_t fat_start;
    int32_t sectors_per_fat;
    int32_t root_dir_start;
    int32_t root_dir_entries;
    int32_t root_dir_sectors;
    int32_t data_start;
    int32_t sectors_per_cluster;
};

struct DiskImage {
    int32_t header_bytes = 0;
    int32_t file_size = 0;
    PageBuffer image_data;  // the whole file, header included
    int32_t cluster_count = 0;
    Buffer<uint16_t> fat;  // entries 0 .. cluster_count + 1
    DiskFormat format{};   // the geometry and layout the image is read with
    // A SectorState for each sector, from the forms that record one (set
    // before attach_disk_data); empty when every sector is good. A sector
    // that is not good fails the read that needs it, after one line:
    // "cylinder/head/sector (C/H/R): STATE".
    Buffer<uint8_t> sector_states;
};

inline constexpr DiskFormat disk_formats[3] = {
    {0x134000, 77, 2, 8, 1024, 1232, 1, 2, 5, 192, 6, 11, 1},
    {0xB4000, 80, 2, 9, 512, 1440, 1, 3, 7, 112, 7, 14, 2},
    {0xA0000, 80, 2, 8, 512, 1280, 1, 2, 5, 112, 7, 12, 2},
};

// The three PC-98 disk formats, chosen by image size less the header.
int open_disk_image(DiskImage& image, const char* path, int32_t header_bytes);
// Reads a whole file. Returns 0, 1 when it is longer than `limit` bytes
// (nothing is read), or -1 after "open error", "seek error", "read error"
// or "memory exhausted!". The bytes come from `arena` where it is given.
int read_image_bytes(const char* path, PageBuffer& bytes, int64_t limit, PageArena* arena = nullptr);
// The PC-98 format of a disk of `disk_bytes` bytes, or null.
const DiskFormat* find_disk_format(int64_t disk_bytes);
// Takes `bytes` as the image (the disk behind `header_bytes`) in `format`
// and decodes its first FAT. Returns 0, or -1 when the FAT does not fit
// the image or the format (the record is then only partly filled).
int attach_disk_data(DiskImage& image, PageBuffer&& bytes, int32_t header_bytes, const DiskFormat& format);
// Releases the buffers and clears every field.
void close_disk_image(DiskImage& image);

// Copies a root-directory file into `buffer`; a file shorter than the
// buffer is a warning, and the bytes behind it are left as they were.
int read_image_file(const DiskImage& image, const char* name, uint8_t* buffer, int32_t buffer_size, int ignore_case);
// The file's size, or -1.
int32_t find_image_file(const DiskImage& image, const char* name, int ignore_case);
// The offset in image_data of the root-directory entry of `name`, or -1
// (no message, but for a directory sector that cannot be read).
int64_t find_root_entry(const DiskImage& image, const char* name, int ignore_case);
// Copies the whole file of a directory entry into `bytes`.
int read_entry_bytes(const DiskImage& image, int64_t entry_offset, Buffer<uint8_t>& bytes);
// Copies `length` bytes into the sectors of an existing root-directory file
// (in memory only; the directory entry is not changed).
int write_image_file(DiskImage& image, const char* name, const uint8_t* data, int32_t length, int ignore_case);
int save_disk_image(const DiskImage& image, const char* path);
// Follows a '/'-separated path of subdirectories from the root, printing a
// "DEBUG: " line per step. `cluster` and `entry_count` receive the last
// directory (0 and root_dir_entries for the root).
int resolve_dir_path(const DiskImage& image, const char* path, int32_t* cluster, int32_t* entry_count,
                     int ignore_case);

// Inner operations.
int load_fat(DiskImage& image);
int32_t fat_next(const DiskImage& image, int32_t cluster);
int32_t cluster_to_sector(const DiskImage& image, int32_t cluster);
int32_t sector_to_cluster(const DiskImage& image, int32_t sector, int32_t* sector_in_cluster = nullptr);
int cluster_to_chs(const DiskImage& image, int32_t cluster, int32_t* cylinder, int32_t* head, int32_t* sector);
int32_t chs_to_cluster(const DiskImage& image, int32_t cylinder, int32_t head, int32_t sector,
                       int32_t* sector_in_cluster = nullptr);
int64_t sector_byte_offset(const DiskImage& image, int32_t sector);
// `dir_name` receives 11 characters and a NUL.
int make_dir_name(char dir_name[12], const char* name);
int make_dir_name(char dir_name[12], std::string_view name);
// The offset of the first entry named `dir_name` in image_data, or -1;
// unreadable_entry after the line of a directory sector that cannot be read
// (see DiskImage::sector_states). A start cluster below 2 is the root
// directory.
constexpr int64_t unreadable_entry = -2;
int64_t find_dir_entry(const DiskImage& image, int32_t start_cluster, int32_t entry_count, const char* dir_name,
                       int ignore_case);
DirEntry get_dir_entry(const DiskImage& image, int64_t offset);
// "YYYY-MM-DD", "hh:mm:ss" and "rhsvda" with '-' for clear bits.
void format_dir_date(char out[11], uint16_t date);
void format_dir_time(char out[9], uint16_t time);
void format_dir_attributes(char out[7], uint8_t attributes);

}  // namespace fat12
