#include "floppy_image.h"

#include <array>
#include <cstdio>
#include <span>
#include <utility>

#include "base/format_line.h"
#include "base/little_endian.h"
#include "disk/disk_reader.h"
#include "disk/hfe.h"
#include "disk/track_images.h"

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

// ---- ImageDisk, Teledisk and HFE: the sectors by their ID fields ----------

// Lays the sectors out as the standard floppy of the geometry they show,
// keeping their marks, then reads its layout as from the raw sectors.
int load_track_floppy(PageBuffer& bytes, const track_image::TrackImage& tracks, fat12::DiskFormat& layout,
                      Buffer<uint8_t>& marks, std::string& why) {
    const track_image::DiskGeometry geometry = track_image::find_geometry(tracks);
    const Floppy* floppy = nullptr;
    for (const Floppy& candidate : floppies) {
        if (candidate.cylinders == geometry.cylinders && candidate.heads == geometry.heads &&
            candidate.sectors_per_track == geometry.sectors_per_track && geometry.bytes_per_sector == sector_bytes)
            floppy = &candidate;
    }
    if (floppy == nullptr) {
        why = format_line("%s image: %d cylinders, %d heads, %d sectors of %d bytes: not a floppy of 160, 180, 320, "
                          "360, 720, 1200 or 1440 KB",
                          tracks.form, geometry.cylinders, geometry.heads, geometry.sectors_per_track,
                          geometry.bytes_per_sector);
        return -1;
    }
    if (track_image::lay_out_sectors(tracks, geometry, bytes, marks, why) != 0) return -1;
    return load_raw_floppy(bytes, layout, why);
}

// Each load leaves the disk's sectors in `bytes` (in place of the file's
// bytes where the form differs) and gives their layout and marks. Returns
// 0, or -1 with `why` set to one line.
using LoadFloppy = int(PageBuffer& bytes, fat12::DiskFormat& layout, Buffer<uint8_t>& marks, std::string& why);

int load_raw_form(PageBuffer& bytes, fat12::DiskFormat& layout, Buffer<uint8_t>&, std::string& why) {
    return load_raw_floppy(bytes, layout, why);
}

int load_imd_form(PageBuffer& bytes, fat12::DiskFormat& layout, Buffer<uint8_t>& marks, std::string& why) {
    track_image::TrackImage tracks;
    if (track_image::decode_imd(bytes, tracks, why) != 0) return -1;
    return load_track_floppy(bytes, tracks, layout, marks, why);
}

int load_td0_form(PageBuffer& bytes, fat12::DiskFormat& layout, Buffer<uint8_t>& marks, std::string& why) {
    track_image::TrackImage tracks;
    if (track_image::decode_td0(bytes, tracks, why) != 0) return -1;
    return load_track_floppy(bytes, tracks, layout, marks, why);
}

int load_hfe_form(PageBuffer& bytes, fat12::DiskFormat& layout, Buffer<uint8_t>& marks, std::string& why) {
    track_image::TrackImage tracks;
    if (hfe::decode_hfe(bytes, tracks, why) != 0) return -1;
    return load_track_floppy(bytes, tracks, layout, marks, why);
}

// The forms ostrune reads, in the order they are tried.
constexpr std::array<DiskReader<const char*, LoadFloppy>, 4> floppy_readers = {{
    {"IMD", track_image::identify_imd, load_imd_form},
    {"TD0", track_image::identify_td0, load_td0_form},
    {"HFE", hfe::identify_hfe, load_hfe_form},
    {"raw", identify_raw_floppy, load_raw_form},
}};

// The largest file read: a floppy of 1,440 KB in a form that keeps its
// tracks, with room to spare (an HFE image of it holds 80 cylinders of two
// sides of 25,000 bytes at 500 kbit/s); the raw forms are 1,440 KB at most.
constexpr int64_t largest_floppy_file = 8 << 20;
constexpr size_t largest_raw_floppy = 1440 * 1024;

}  // namespace

int find_floppy_layout(const PageBuffer& bytes, fat12::DiskFormat& layout, std::string& why) {
    if (!identify_raw_floppy(bytes)) {
        why = format_line("%zu bytes: not a floppy of 160, 180, 320, 360, 720, 1200 or 1440 KB", bytes.size());
        return -1;
    }
    return load_raw_floppy(bytes, layout, why);
}

int decode_floppy_forms(PageBuffer& bytes, fat12::DiskFormat& layout, Buffer<uint8_t>& marks, std::string& why) {
    const DiskReader<const char*, LoadFloppy>* reader = find_disk_reader(floppy_readers, bytes);
    if (reader == nullptr) {
        if (bytes.size() > largest_raw_floppy) why = "larger than any floppy";
        else why = format_line("%zu bytes: not a floppy of 160, 180, 320, 360, 720, 1200 or 1440 KB", bytes.size());
        return -1;
    }
    return reader->load(bytes, layout, marks, why);
}

int open_floppy_image(fat12::DiskImage& image, const char* path, std::string& why) {
    fat12::close_disk_image(image);
    PageBuffer bytes;
    const int read = fat12::read_image_bytes(path, bytes, largest_floppy_file);
    if (read < 0) {
        why = "the file cannot be read";
        return -1;
    }
    if (read > 0) {
        why = "larger than any floppy";
        return -1;
    }
    fat12::DiskFormat layout{};
    Buffer<uint8_t> marks;
    if (decode_floppy_forms(bytes, layout, marks, why) != 0) return -1;
    if (fat12::attach_disk_data(image, std::move(bytes), 0, layout) != 0) {
        fat12::close_disk_image(image);
        why = "its FAT does not fit the disk";
        return -1;
    }
    image.sector_marks = std::move(marks);
    return 0;
}

}  // namespace pc
