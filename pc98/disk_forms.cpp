#include "disk_forms.h"

#include <algorithm>
#include <array>
#include <climits>
#include <cstdio>
#include <cstring>
#include <span>
#include <utility>

#include "base/format_line.h"
#include "base/little_endian.h"
#include "disk/disk_reader.h"
#include "disk/hfe.h"
#include "disk/track_images.h"

namespace pc98 {

namespace {

using fat12::disk_formats;
using fat12::DiskFormat;
using Bytes = std::span<const uint8_t>;

uint32_t le32_at(Bytes file, size_t at) { return get_le32(file.data() + at); }
uint32_t le16_at(Bytes file, size_t at) { return static_cast<uint32_t>(get_le16(file.data() + at)); }

// Bytes of a sector whose size code is `code`, or -1 for a code no floppy
// controller writes.
int32_t size_code_bytes(uint32_t code) { return code <= 7 ? 128 << code : -1; }

// The format whose disk is `disk_bytes` long, or null.
const DiskFormat* format_of_size(uint64_t disk_bytes) {
    for (const DiskFormat& format : disk_formats) {
        if (disk_bytes == static_cast<uint64_t>(format.size)) return &format;
    }
    return nullptr;
}

// ---- sectors found by their ID fields (D88, NFD) ---------------------------

// Where the data of each sector named by cylinder, head and sector number
// lies in the file. IDs beyond the largest of the three formats are of no
// use to the FAT12 reader and are passed over; of two sectors with the same
// ID the first counts.
struct SectorIndex {
    static constexpr int cylinders = 80;
    static constexpr int heads = 2;
    static constexpr int sectors = 18;
    struct Found {
        int64_t offset = -1;     // -1: not found
        int32_t bytes = 0;       // the data stored
        int32_t code_bytes = 0;  // what the size code says
    };
    std::array<Found, cylinders * heads * (sectors + 1)> found{};

    static bool in_range(uint32_t c, uint32_t h, uint32_t r) {
        return c < cylinders && h < heads && r >= 1 && r <= sectors;
    }
    Found& at(uint32_t c, uint32_t h, uint32_t r) { return found[(c * heads + h) * (sectors + 1) + r]; }
    void add(uint32_t c, uint32_t h, uint32_t r, uint32_t code, int64_t offset, int32_t bytes) {
        if (!in_range(c, h, r)) return;
        Found& slot = at(c, h, r);
        if (slot.offset >= 0) return;
        slot = {offset, bytes, size_code_bytes(code)};
    }
};

// Lays the indexed sectors out as one of the three formats, chosen by the
// first sector's size and, for 512 bytes, whether track 0 has a ninth one.
int assemble_sectors(Bytes file, SectorIndex& index, DiskSectors& disk, std::string& why) {
    const char* form = disk.form;
    const SectorIndex::Found& first = index.at(0, 0, 1);
    if (first.offset < 0) {
        why = format_line("%s image: cylinder 0 head 0 sector 1 is missing", form);
        return -1;
    }
    const DiskFormat* format = nullptr;
    if (first.bytes == disk_formats[0].bytes_per_sector) {
        format = &disk_formats[0];
    } else if (first.bytes == disk_formats[1].bytes_per_sector) {
        format = index.at(0, 0, 9).offset >= 0 ? &disk_formats[1] : &disk_formats[2];
    } else {
        why = format_line("%s image: sectors of %d bytes, not a 1.25 MB, 720 KB or 640 KB disk", form, first.bytes);
        return -1;
    }
    PageBuffer bytes;
    if (!bytes.resize(static_cast<size_t>(format->size))) {
        why = "memory exhausted!";
        return -1;
    }
    const int32_t bps = format->bytes_per_sector;
    size_t to = 0;
    for (int c = 0; c < format->cylinders; ++c) {
        for (int h = 0; h < format->heads; ++h) {
            for (int r = 1; r <= format->sectors_per_track; ++r) {
                const SectorIndex::Found& sector = index.at(c, h, r);
                if (sector.offset < 0) {
                    why = format_line("%s image: cylinder %d head %d sector %d is missing", form, c, h, r);
                    return -1;
                }
                if (sector.bytes != bps) {
                    why = format_line("%s image: cylinder %d head %d sector %d holds %d bytes, %d expected", form, c,
                                      h, r, sector.bytes, bps);
                    return -1;
                }
                if (sector.code_bytes != sector.bytes) {
                    why = format_line("%s image: cylinder %d head %d sector %d has the size code of %d bytes but %d "
                                      "bytes of data",
                                      form, c, h, r, sector.code_bytes, sector.bytes);
                    return -1;
                }
                std::memcpy(bytes.data() + to, file.data() + sector.offset, static_cast<size_t>(bps));
                to += static_cast<size_t>(bps);
            }
        }
    }
    disk.format = format;
    disk.bytes = std::move(bytes);
    disk.header_bytes = 0;
    return 0;
}

// The forms whose sectors lie in the file as the disk has them, behind a
// header: the file itself becomes the disk's bytes.
void take_plain(PageBuffer& file, DiskSectors& disk, const DiskFormat& format, size_t header_bytes) {
    disk.format = &format;
    disk.bytes = std::move(file);
    disk.header_bytes = static_cast<int32_t>(header_bytes);
}

// ---- FDI as karsvik has always read it -------------------------------------

// Any file of one of the three disk sizes plus a 4096-byte header, whatever
// that header holds.
bool identify_sized_fdi(Bytes file) {
    return file.size() >= fdi_header_bytes && format_of_size(file.size() - fdi_header_bytes) != nullptr;
}

int load_sized_fdi(PageBuffer& file, DiskSectors& disk, std::string&) {
    take_plain(file, disk, *format_of_size(file.size() - fdi_header_bytes), fdi_header_bytes);
    return 0;
}

// ---- D88 / D98 -------------------------------------------------------------

constexpr size_t d88_track_table = 0x20;
constexpr size_t d88_track_count = 164;
constexpr size_t d88_header_bytes = d88_track_table + 4 * d88_track_count;  // 0x2B0
constexpr size_t d88_sector_header = 16;

// A write-protect flag and a media type D88 writers use, and a disk size
// that covers the header and lies in the file.
bool identify_d88(Bytes file) {
    if (file.size() < d88_header_bytes) return false;
    const uint8_t protect = file[0x1A];
    const uint8_t media = file[0x1B];
    if (protect != 0x00 && protect != 0x10) return false;
    if (media != 0x00 && media != 0x10 && media != 0x20 && media != 0x30 && media != 0x40) return false;
    const size_t disk_end = le32_at(file, 0x1C);
    return disk_end >= d88_header_bytes && disk_end <= file.size();
}

int load_d88(PageBuffer& bytes, DiskSectors& disk, std::string& why) {
    const Bytes file = bytes;
    // Of several disks in one file the first is read: it ends where its
    // header says.
    const size_t disk_end = le32_at(file, 0x1C);

    // The table ends where the first track begins (some writers make it
    // shorter than 164 entries).
    size_t table_end = d88_header_bytes;
    for (size_t t = 0; t < d88_track_count; ++t) {
        const size_t offset = le32_at(file, d88_track_table + 4 * t);
        if (offset != 0 && offset < table_end && offset >= d88_track_table + 4 * (t + 1)) table_end = offset;
    }
    SectorIndex index;
    for (size_t t = 0; d88_track_table + 4 * (t + 1) <= table_end; ++t) {
        const size_t offset = le32_at(file, d88_track_table + 4 * t);
        if (offset == 0) continue;  // not formatted
        if (offset < table_end || offset > disk_end || disk_end - offset < d88_sector_header) {
            why = format_line("%s image: track %zu starts at 0x%zX, outside the disk's 0x%zX bytes", disk.form, t,
                              offset, disk_end);
            return -1;
        }
        const uint32_t count = le16_at(file, offset + 4);
        size_t at = offset;
        for (uint32_t k = 0; k < count; ++k) {
            if (disk_end - at < d88_sector_header) {
                why = format_line("%s image: track %zu: sector %u of %u lies past the end of the disk", disk.form, t,
                                  k + 1, count);
                return -1;
            }
            const size_t data_bytes = le16_at(file, at + 14);
            if (disk_end - at - d88_sector_header < data_bytes) {
                why = format_line("%s image: track %zu: the data of sector %u of %u runs past the end of the disk",
                                  disk.form, t, k + 1, count);
                return -1;
            }
            index.add(file[at], file[at + 1], file[at + 2], file[at + 3], static_cast<int64_t>(at + d88_sector_header),
                      static_cast<int32_t>(data_bytes));
            at += d88_sector_header + data_bytes;
        }
    }
    return assemble_sectors(file, index, disk, why);
}

// ---- NFD r0 and r1 ---------------------------------------------------------

constexpr size_t nfd_header_size_at = 0x110;
constexpr size_t nfd_sector_map = 0x120;
constexpr size_t nfd_map_entry = 16;
constexpr size_t nfd_r0_tracks = 163;
constexpr size_t nfd_r0_entries_per_track = 26;
constexpr size_t nfd_r1_tracks = 164;

bool has_nfd_signature(Bytes file, const char* signature) {
    return file.size() >= nfd_sector_map && std::memcmp(file.data(), signature, 14) == 0;
}
bool identify_nfd_r0(Bytes file) { return has_nfd_signature(file, "T98FDDIMAGE.R0"); }
bool identify_nfd_r1(Bytes file) { return has_nfd_signature(file, "T98FDDIMAGE.R1"); }

// The size of the header, which the tracks' data follow in order; 0 with
// `why` set when it does not fit the file.
size_t nfd_header_bytes(Bytes file, const char* form, std::string& why) {
    const size_t header_bytes = le32_at(file, nfd_header_size_at);
    if (header_bytes < nfd_sector_map || header_bytes > file.size()) {
        why = format_line("%s image: a header of %zu bytes in a file of %zu", form, header_bytes, file.size());
        return 0;
    }
    return header_bytes;
}

// Adds the sector whose 16-byte map entry is at `entry` and whose data is
// at `data` (which then moves on past it).
int add_nfd_sector(Bytes file, size_t entry, size_t& data, SectorIndex& index, const char* form, std::string& why) {
    const int32_t bytes = size_code_bytes(file[entry + 3]);
    if (bytes < 0 || file.size() < data || file.size() - data < static_cast<size_t>(bytes)) {
        why = format_line("%s image: the data of cylinder %u head %u sector %u lies past the end of the file", form,
                          file[entry], file[entry + 1], file[entry + 2]);
        return -1;
    }
    index.add(file[entry], file[entry + 1], file[entry + 2], file[entry + 3], static_cast<int64_t>(data), bytes);
    data += static_cast<size_t>(bytes);
    return 0;
}

// r0: one fixed table of 26 sector entries a track.
int load_nfd_r0(PageBuffer& bytes, DiskSectors& disk, std::string& why) {
    const Bytes file = bytes;
    const size_t header_bytes = nfd_header_bytes(file, disk.form, why);
    if (header_bytes == 0) return -1;
    SectorIndex index;
    size_t data = header_bytes;
    for (size_t e = 0; e < nfd_r0_tracks * nfd_r0_entries_per_track; ++e) {
        const size_t entry = nfd_sector_map + e * nfd_map_entry;
        if (entry + nfd_map_entry > header_bytes) break;
        if (file[entry] == 0xFF) continue;  // no sector in this place
        if (add_nfd_sector(file, entry, data, index, disk.form, why) != 0) return -1;
    }
    return assemble_sectors(file, index, disk, why);
}

// r1: a table of where each track's sector map lies in the header.
int load_nfd_r1(PageBuffer& bytes, DiskSectors& disk, std::string& why) {
    const Bytes file = bytes;
    const char* form = disk.form;
    const size_t header_bytes = nfd_header_bytes(file, form, why);
    if (header_bytes == 0) return -1;
    if (header_bytes < nfd_sector_map + 4 * nfd_r1_tracks) {
        why = format_line("%s image: a header of %zu bytes cannot hold its track table", form, header_bytes);
        return -1;
    }
    SectorIndex index;
    size_t data = header_bytes;
    for (size_t t = 0; t < nfd_r1_tracks; ++t) {
        const size_t map = le32_at(file, nfd_sector_map + 4 * t);
        if (map == 0) continue;  // not formatted
        if (map > header_bytes || header_bytes - map < nfd_map_entry) {
            why = format_line("%s image: the sector map of track %zu lies outside the header", form, t);
            return -1;
        }
        const size_t sectors = le16_at(file, map);
        const size_t extras = le16_at(file, map + 2);
        if ((header_bytes - map) / nfd_map_entry < 1 + sectors + extras) {
            why = format_line("%s image: the sector map of track %zu runs past the header", form, t);
            return -1;
        }
        for (size_t k = 0; k < sectors; ++k) {
            if (add_nfd_sector(file, map + (1 + k) * nfd_map_entry, data, index, form, why) != 0) return -1;
        }
        // Data for copy-protection retries follows the track's sectors.
        for (size_t k = 0; k < extras; ++k) {
            const size_t entry = map + (1 + sectors + k) * nfd_map_entry;
            const uint64_t retry_bytes = (static_cast<uint64_t>(file[entry + 9]) + 1) * le32_at(file, entry + 0x0A);
            if (file.size() - data < retry_bytes) {
                why = format_line("%s image: the retry data of track %zu runs past the end of the file", form, t);
                return -1;
            }
            data += static_cast<size_t>(retry_bytes);
        }
    }
    return assemble_sectors(file, index, disk, why);
}

// ---- ImageDisk, Teledisk and HFE --------------------------------------------

// The format from cylinder 0 head 0, as for D88: its sector 1's size, and
// for 512 bytes whether it has a ninth sector; then every sector of it laid
// out, with the marks the image gives them.
int load_track_image(const track_image::TrackImage& tracks, DiskSectors& disk, std::string& why) {
    const track_image::DiskGeometry found = track_image::find_geometry(tracks);
    const DiskFormat* format = nullptr;
    if (found.bytes_per_sector == 0) {
        why = format_line("%s image: cylinder 0 head 0 sector 1 is missing", disk.form);
        return -1;
    }
    if (found.bytes_per_sector == disk_formats[0].bytes_per_sector) {
        format = &disk_formats[0];
    } else if (found.bytes_per_sector == disk_formats[1].bytes_per_sector) {
        format = found.sectors_per_track >= 9 ? &disk_formats[1] : &disk_formats[2];
    } else {
        why = format_line("%s image: sectors of %d bytes, not a 1.25 MB, 720 KB or 640 KB disk", disk.form,
                          found.bytes_per_sector);
        return -1;
    }
    const track_image::DiskGeometry geometry{format->cylinders, format->heads, format->sectors_per_track,
                                             format->bytes_per_sector};
    PageBuffer bytes;
    if (track_image::lay_out_sectors(tracks, geometry, bytes, disk.marks, why) != 0) return -1;
    disk.format = format;
    disk.bytes = std::move(bytes);
    disk.header_bytes = 0;
    return 0;
}

int load_imd(PageBuffer& file, DiskSectors& disk, std::string& why) {
    track_image::TrackImage tracks;
    if (track_image::decode_imd(file, tracks, why) != 0) return -1;
    return load_track_image(tracks, disk, why);
}

int load_td0(PageBuffer& file, DiskSectors& disk, std::string& why) {
    track_image::TrackImage tracks;
    if (track_image::decode_td0(file, tracks, why) != 0) return -1;
    disk.form = tracks.form;
    return load_track_image(tracks, disk, why);
}

int load_hfe(PageBuffer& file, DiskSectors& disk, std::string& why) {
    track_image::TrackImage tracks;
    if (hfe::decode_hfe(file, tracks, why) != 0) return -1;
    disk.form = tracks.form;
    return load_track_image(tracks, disk, why);
}

// ---- FDI with its geometry in the header -----------------------------------

constexpr size_t fdi_fields_bytes = 32;

// A zero first field and a geometry any floppy could have.
bool identify_fdi(Bytes file) {
    if (file.size() < fdi_fields_bytes || le32_at(file, 0) != 0) return false;
    const uint32_t header_bytes = le32_at(file, 8);
    const uint32_t bps = le32_at(file, 16);
    const uint32_t spt = le32_at(file, 20);
    const uint32_t heads = le32_at(file, 24);
    const uint32_t cylinders = le32_at(file, 28);
    const bool power_of_two = bps >= 128 && bps <= 8192 && (bps & (bps - 1)) == 0;
    return header_bytes >= fdi_fields_bytes && power_of_two && spt >= 1 && spt <= 255 && heads >= 1 && heads <= 2 &&
           cylinders >= 1 && cylinders <= 255;
}

int load_fdi(PageBuffer& file, DiskSectors& disk, std::string& why) {
    const uint32_t header_bytes = le32_at(file, 8);
    const uint32_t bps = le32_at(file, 16);
    const uint32_t spt = le32_at(file, 20);
    const uint32_t heads = le32_at(file, 24);
    const uint32_t cylinders = le32_at(file, 28);
    const uint64_t disk_bytes = static_cast<uint64_t>(bps) * spt * heads * cylinders;
    if (header_bytes + disk_bytes != file.size()) {
        why = format_line("%s image: its header gives %u + %llu bytes, the file holds %zu", disk.form, header_bytes,
                          static_cast<unsigned long long>(disk_bytes), file.size());
        return -1;
    }
    for (const DiskFormat& format : disk_formats) {
        if (static_cast<uint32_t>(format.cylinders) == cylinders && static_cast<uint32_t>(format.heads) == heads &&
            static_cast<uint32_t>(format.sectors_per_track) == spt &&
            static_cast<uint32_t>(format.bytes_per_sector) == bps) {
            take_plain(file, disk, format, header_bytes);
            return 0;
        }
    }
    why = format_line("%s image: %u cylinders, %u heads, %u sectors of %u bytes: not a 1.25 MB, 720 KB or 640 KB disk",
                      disk.form, cylinders, heads, spt, bps);
    return -1;
}

// ---- DCP/DCU, DIP, and the bare sectors ------------------------------------

constexpr size_t dcp_header_bytes = 0xA2;
// DCP/DCU disk type bytes of the three formats, in disk_formats order.
constexpr uint8_t dcp_types[3] = {0x01, 0x05, 0x04};

// One of the three disk sizes behind the header, and a first byte that is
// one of the disk types.
bool identify_dcp(Bytes file) {
    if (file.size() < dcp_header_bytes || format_of_size(file.size() - dcp_header_bytes) == nullptr) return false;
    for (uint8_t type : dcp_types) {
        if (file[0] == type) return true;
    }
    return false;
}

int load_dcp(PageBuffer& file, DiskSectors& disk, std::string& why) {
    const DiskFormat* format = format_of_size(file.size() - dcp_header_bytes);
    if (file[0] != dcp_types[format - disk_formats]) {
        why = format_line("%s image: disk type 0x%02X does not fit its %zu bytes", disk.form, file[0], file.size());
        return -1;
    }
    take_plain(file, disk, *format, dcp_header_bytes);
    return 0;
}

constexpr size_t dip_header_bytes = 0x100;

bool identify_dip(Bytes file) {
    return file.size() >= dip_header_bytes && format_of_size(file.size() - dip_header_bytes) != nullptr;
}

int load_dip(PageBuffer& file, DiskSectors& disk, std::string&) {
    take_plain(file, disk, *format_of_size(file.size() - dip_header_bytes), dip_header_bytes);
    return 0;
}

bool identify_raw(Bytes file) { return format_of_size(file.size()) != nullptr; }

int load_raw(PageBuffer& file, DiskSectors& disk, std::string&) {
    take_plain(file, disk, *format_of_size(file.size()), 0);
    return 0;
}

// Each load fills `disk` (whose `form` names the reader for the messages),
// taking the file's bytes where the sectors lie in it as they are, and
// returns 0; or returns -1 with `why` set to one line.
using LoadForm = int(PageBuffer& file, DiskSectors& disk, std::string& why);

// The forms in the order they are tried: the FDI size karsvik has always
// read first, then the forms with a signature or a checked header, and
// those known by their size alone last.
constexpr std::array<DiskReader<const char*, LoadForm>, 11> disk_readers = {{
    {"FDI", identify_sized_fdi, load_sized_fdi},
    {"NFD r0", identify_nfd_r0, load_nfd_r0},
    {"NFD r1", identify_nfd_r1, load_nfd_r1},
    {"IMD", track_image::identify_imd, load_imd},
    {"TD0", track_image::identify_td0, load_td0},
    {"HFE", hfe::identify_hfe, load_hfe},
    {"D88", identify_d88, load_d88},
    {"FDI", identify_fdi, load_fdi},
    {"DCP", identify_dcp, load_dcp},
    {"DIP", identify_dip, load_dip},
    {"raw", identify_raw, load_raw},
}};

}  // namespace

int decode_disk_forms(PageBuffer&& file, DiskSectors& disk, std::string& why) {
    const DiskReader<const char*, LoadForm>* reader = find_disk_reader(disk_readers, file);
    if (reader == nullptr) {
        why = format_line("%zu bytes: no D88, NFD or FDI header, and not a 1.25 MB, 720 KB or 640 KB disk, bare or "
                          "behind a DCP or DIP header",
                          file.size());
        return -1;
    }
    disk.form = reader->form;
    return reader->load(file, disk, why);
}

int open_floppy_image(fat12::DiskImage& image, const char* path, PageArena* arena) {
    fat12::close_disk_image(image);
    PageBuffer file;
    const int read = fat12::read_image_bytes(path, file, INT32_MAX, arena);
    if (read < 0) return -1;
    DiskSectors disk;
    std::string why;
    int result = 0;
    if (read > 0) {
        why = "the file is larger than 2 GiB";
        result = -1;
    } else {
        result = decode_disk_forms(std::move(file), disk, why);
    }
    if (result != 0) {
        std::printf("unsupported image '%s'\n", path);
        std::printf("%s\n", why.c_str());
        return -1;
    }
    const int32_t header_bytes = disk.header_bytes;
    if (fat12::attach_disk_data(image, std::move(disk.bytes), header_bytes, *disk.format) != 0) {
        fat12::close_disk_image(image);
        std::printf("can't get fat '%s' offset=%08X\n", path, static_cast<unsigned>(header_bytes));
        return -1;
    }
    image.sector_marks = std::move(disk.marks);
    return 0;
}

int open_disk_source(DiskSource& disk) {
    if (disk.open) return 0;
    if (open_floppy_image(disk.image, disk.path, disk.arena) != 0) {
        std::printf("error: read disk image '%s'\n", disk.path);
        return -1;
    }
    disk.open = true;
    return 0;
}

}  // namespace pc98
