#include "floppy_image.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <span>
#include <utility>

#include "base/format_line.h"
#include "base/little_endian.h"
#include "disk/disk_reader.h"
#include "disk/hfe.h"

namespace pc {

namespace {

constexpr int32_t sector_bytes = 512;

// The standard floppies: their geometry, and the layout DOS 1 gave them
// (the one DOS formats them with still).
struct Floppy {
    int32_t kilobytes;
    uint8_t media;
    int32_t cylinders;
    int32_t heads;
    int32_t sectors_per_track;
    int32_t sectors_per_cluster;
    int32_t root_dir_entries;
    int32_t sectors_per_fat;
};

constexpr Floppy floppies[] = {
    {160, 0xFE, 40, 1, 8, 1, 64, 1},   {180, 0xFC, 40, 1, 9, 1, 64, 2},   {320, 0xFF, 40, 2, 8, 2, 112, 1},
    {360, 0xFD, 40, 2, 9, 2, 112, 2},  {720, 0xF9, 80, 2, 9, 2, 112, 3},  {1200, 0xF9, 80, 2, 15, 1, 224, 7},
    {1440, 0xF0, 80, 2, 18, 1, 224, 9},
};

bool power_of_two(int32_t value, int32_t low, int32_t high) {
    return value >= low && value <= high && (value & (value - 1)) == 0;
}

// Fills in the FAT layout from the reserved sectors, the FAT count, the
// root directory's size and the sectors a FAT takes.
fat12::DiskFormat make_layout(const Floppy& floppy, int32_t bps, int32_t total, int32_t reserved, int32_t fats,
                              int32_t sectors_per_fat, int32_t root_entries, int32_t sectors_per_cluster) {
    fat12::DiskFormat layout{};
    layout.size = floppy.kilobytes * 1024;
    layout.cylinders = floppy.cylinders;
    layout.heads = floppy.heads;
    layout.sectors_per_track = floppy.sectors_per_track;
    layout.bytes_per_sector = bps;
    layout.total_sectors = total;
    layout.fat_start = reserved;
    layout.sectors_per_fat = sectors_per_fat;
    layout.root_dir_start = reserved + fats * sectors_per_fat;
    layout.root_dir_entries = root_entries;
    layout.root_dir_sectors = (root_entries * fat12::dir_entry_size + bps - 1) / bps;
    layout.data_start = layout.root_dir_start + layout.root_dir_sectors;
    layout.sectors_per_cluster = sectors_per_cluster;
    return layout;
}

// The standard floppy of `bytes`' size, or null.
const Floppy* floppy_of_size(size_t bytes) {
    const Floppy* floppy = nullptr;
    for (const Floppy& candidate : floppies) {
        if (bytes == static_cast<size_t>(candidate.kilobytes) * 1024) floppy = &candidate;
    }
    return floppy;
}

// ---- the raw sectors of a floppy, as DOS wrote them -------------------------

bool identify_raw_floppy(std::span<const uint8_t> bytes) { return floppy_of_size(bytes.size()) != nullptr; }

// The layout from the boot sector's parameters, checked against the size;
// on the disks without them, from the media byte that starts the FAT.
int load_raw_floppy(std::span<const uint8_t> bytes, fat12::DiskFormat& layout, std::string& why) {
    const Floppy* floppy = floppy_of_size(bytes.size());
    const uint8_t* boot = bytes.data();
    const int32_t bps = get_le16(boot + 11);
    const int32_t sectors_per_cluster = boot[13];
    const int32_t reserved = get_le16(boot + 14);
    const int32_t fats = boot[16];
    const int32_t root_entries = get_le16(boot + 17);
    const int32_t sectors_per_fat = get_le16(boot + 22);
    const bool has_bpb = (boot[0] == 0xEB || boot[0] == 0xE9) && power_of_two(bps, 128, 4096) &&
                         power_of_two(sectors_per_cluster, 1, 128) && reserved >= 1 && fats >= 1 && fats <= 2 &&
                         root_entries > 0 && sectors_per_fat > 0;
    if (!has_bpb) {
        // DOS 1 disks: the FAT starts with the media byte and two 0xFF.
        const uint8_t* fat = boot + sector_bytes;
        if (fat[0] != floppy->media || fat[1] != 0xFF || fat[2] != 0xFF) {
            why = format_line("no boot sector parameters, and the FAT does not begin with the media byte 0x%02X of a "
                           "%d KB disk",
                           floppy->media, floppy->kilobytes);
            return -1;
        }
        const int32_t total = floppy->kilobytes * 1024 / sector_bytes;
        layout = make_layout(*floppy, sector_bytes, total, 1, 2, floppy->sectors_per_fat, floppy->root_dir_entries,
                             floppy->sectors_per_cluster);
        return 0;
    }
    int64_t total = get_le16(boot + 19);
    if (total == 0) total = get_le32(boot + 32);
    const int32_t heads = get_le16(boot + 26);
    const int32_t spt = get_le16(boot + 24);
    if (total * bps != static_cast<int64_t>(bytes.size())) {
        why = format_line("the boot sector says %lld sectors of %d bytes, the image holds %zu bytes",
                       static_cast<long long>(total), bps, bytes.size());
        return -1;
    }
    if (heads != floppy->heads || spt != floppy->sectors_per_track) {
        why = format_line("the boot sector says %d heads of %d sectors, a %d KB disk has %d of %d", heads, spt,
                       floppy->kilobytes, floppy->heads, floppy->sectors_per_track);
        return -1;
    }
    layout = make_layout(*floppy, bps, static_cast<int32_t>(total), reserved, fats, sectors_per_fat, root_entries,
                         sectors_per_cluster);
    if (layout.data_start >= layout.total_sectors) {
        why = format_line("the boot sector puts the data area at sector %d of %d", layout.data_start,
                       layout.total_sectors);
        return -1;
    }
    const int64_t clusters = (layout.total_sectors - layout.data_start) / sectors_per_cluster;
    if (clusters + 2 > static_cast<int64_t>(sectors_per_fat) * bps * 2 / 3 || clusters >= 4085) {
        why = format_line("the boot sector's FAT of %d sectors cannot hold the disk's %lld clusters in 12 bits",
                       sectors_per_fat, static_cast<long long>(clusters));
        return -1;
    }
    return 0;
}

// ---- the forms that keep the sectors another way ----------------------------

// Larger than an HFE image of the 1,440 KB floppy (80 cylinders of two sides
// of 25,000 bytes at 500 kbit/s).
constexpr int64_t largest_file = 8 << 20;
constexpr size_t largest_floppy = 1440 * 1024;
constexpr int most_sectors_per_track = 36;

// HFE: the sectors found in the tracks' bit cells. The geometry is that of
// the IDs: the highest sector number of cylinder 0 head 0, head 1 when any
// ID names it, and 40 or 80 cylinders.
int unpack_hfe_floppy(PageBuffer& bytes, Buffer<uint8_t>& states, std::string& why) {
    hfe::HfeSectors found;
    if (hfe::decode_hfe(bytes, found, why) != 0) return -1;
    const hfe::HfeSector* first = hfe::find_hfe_sector(found, 0, 0, 1);
    if (first == nullptr) {
        why = format_line("%s image: cylinder 0 head 0 sector 1 is missing", found.version);
        return -1;
    }
    int sectors = 0;
    int heads = 1;
    int highest_cylinder = 0;
    for (const hfe::HfeSector& sector : found.sectors) {
        if (sector.cylinder == 0 && sector.head == 0 && sector.sector <= most_sectors_per_track)
            sectors = std::max<int>(sectors, sector.sector);
        if (sector.head == 1) heads = 2;
        if (sector.cylinder < 80) highest_cylinder = std::max<int>(highest_cylinder, sector.cylinder);
    }
    const int cylinders = highest_cylinder < 40 ? 40 : 80;
    const int32_t bps = 128 << std::min<int>(first->size_code, 7);
    const Floppy* floppy = nullptr;
    for (const Floppy& candidate : floppies) {
        if (candidate.cylinders == cylinders && candidate.heads == heads && candidate.sectors_per_track == sectors &&
            bps == sector_bytes)
            floppy = &candidate;
    }
    if (floppy == nullptr) {
        why = format_line("%s image: %d cylinders, %d heads, %d sectors of %d bytes: not a floppy of 160, 180, 320, "
                          "360, 720, 1200 or 1440 KB",
                          found.version, cylinders, heads, sectors, bps);
        return -1;
    }
    PageBuffer disk;
    if (hfe::lay_out_hfe_sectors(found, {cylinders, heads, sectors, bps}, disk, states, why) != 0) return -1;
    // The boot sector gives the layout: it must be read as it was written.
    const auto boot = static_cast<SectorState>(states[0]);
    if (boot != SectorState::good) {
        why = format_line("%s image: cylinder 0 head 0 sector 1: %s", found.version, describe_sector_state(boot));
        return -1;
    }
    bytes = std::move(disk);
    return 0;
}

// Replaces `bytes` by the floppy's sectors and fills `states` (a
// SectorState each). Returns 0, or -1 with `why` set to one line.
using UnpackFloppy = int(PageBuffer& bytes, Buffer<uint8_t>& states, std::string& why);

// The forms that hold a floppy's sectors some other way than one after
// another, in the order they are tried before the raw sectors.
constexpr std::array<DiskReader<const char*, UnpackFloppy>, 1> unpack_readers = {{
    {"HFE", hfe::identify_hfe, unpack_hfe_floppy},
}};

// Gives the layout of a floppy whose sectors are `bytes`. Returns 0, or -1
// with `why` set to one line.
using LoadFloppy = int(std::span<const uint8_t> bytes, fat12::DiskFormat& layout, std::string& why);

// The forms ostrune reads, in the order they are tried.
constexpr std::array<DiskReader<const char*, LoadFloppy>, 1> floppy_readers = {{
    {"raw", identify_raw_floppy, load_raw_floppy},
}};

}  // namespace

int find_floppy_layout(const PageBuffer& bytes, fat12::DiskFormat& layout, std::string& why) {
    const DiskReader<const char*, LoadFloppy>* reader = find_disk_reader(floppy_readers, bytes);
    if (reader == nullptr) {
        why = format_line("%zu bytes: not a floppy of 160, 180, 320, 360, 720, 1200 or 1440 KB", bytes.size());
        return -1;
    }
    return reader->load(bytes, layout, why);
}

int open_floppy_image(fat12::DiskImage& image, const char* path, std::string& why) {
    fat12::close_disk_image(image);
    PageBuffer bytes;
    const int read = fat12::read_image_bytes(path, bytes, largest_file);
    if (read < 0) {
        why = "the file cannot be read";
        return -1;
    }
    Buffer<uint8_t> states;
    if (read == 0) {
        const DiskReader<const char*, UnpackFloppy>* reader = find_disk_reader(unpack_readers, bytes);
        if (reader != nullptr && reader->load(bytes, states, why) != 0) return -1;
    }
    if (read > 0 || bytes.size() > largest_floppy) {
        why = "larger than any floppy";
        return -1;
    }
    fat12::DiskFormat layout{};
    if (find_floppy_layout(bytes, layout, why) != 0) return -1;
    image.sector_states = std::move(states);
    if (fat12::attach_disk_data(image, std::move(bytes), 0, layout) != 0) {
        fat12::close_disk_image(image);
        why = "its FAT does not fit the disk";
        return -1;
    }
    return 0;
}

}  // namespace pc
