/*
 * Wraps a plain disk image, its sectors in track order, in the D88, NFD r0, NFD r1, FDI, DIP and
 * DCP container forms. D88 is built by appending, since a header precedes each sector there; the
 * other makers get a zeroed header with the disk behind it from with_header and then fill in
 * fields, so the sector data stays one unbroken copy. A track number counts heads within a
 * cylinder first, so cylinder and head are its quotient and remainder by the head count. Nothing
 * is kept between calls.
 */
#include "image_forms.h"

#include <cstring>

#include "base/little_endian.h"

namespace pc98 {

namespace {

// 0x20 bytes of fixed fields, then 4-byte track offsets up to 0x2B0, which leaves room for 164
// tracks.
constexpr std::size_t d88_header_bytes = 0x2B0;
constexpr std::size_t d88_sector_header = 16;
constexpr std::size_t nfd_sector_map = 0x120;
constexpr std::size_t nfd_entry = 16;

// The smallest code for which 128 << code holds the size: 512 gives 2, 1024 gives 3.
uint8_t size_code(int32_t bytes) {
    uint8_t code = 0;
    while ((128 << code) < bytes) ++code;
    return code;
}

// Sector size alone decides the density here; the track and sector counts play no part.
bool double_density(const fat12::DiskFormat& format) { return format.bytes_per_sector == 512; }

// `r` counts from 1. With 8 sectors of 1024 bytes, track 3 and r 2 give index 25, offset 25600. No
// bounds are checked, so the disk must hold the full geometry.
const uint8_t* sector_data(std::span<const uint8_t> disk, const fat12::DiskFormat& format, int track, int r) {
    const std::size_t index = static_cast<std::size_t>(track) * format.sectors_per_track + (r - 1);
    return disk.data() + index * format.bytes_per_sector;
}

void append(std::vector<uint8_t>& out, const uint8_t* data, std::size_t bytes) { out.insert(out.end(), data, data + bytes); }

// A zeroed header of `header_bytes` followed by the disk.
std::vector<uint8_t> with_header(std::size_t header_bytes, std::span<const uint8_t> disk) {
    std::vector<uint8_t> out(header_bytes + disk.size(), 0);
    std::memcpy(out.data() + header_bytes, disk.data(), disk.size());
    return out;
}

// The 16-byte NFD sector map entry common to both revisions; `pda_at` is
// where the disk type goes (0x0A in r0, 0x0B in r1).
void put_nfd_entry(uint8_t* entry, const fat12::DiskFormat& format, int track, int r, int pda_at) {
    entry[0] = static_cast<uint8_t>(track / format.heads);
    entry[1] = static_cast<uint8_t>(track % format.heads);
    entry[2] = static_cast<uint8_t>(r);
    entry[3] = size_code(format.bytes_per_sector);
    entry[4] = 1;  // MFM
    entry[pda_at] = double_density(format) ? 0x10 : 0x90;
}

// Overwrites fields in place, so `out` must already hold its header.
void put_nfd_signature(std::vector<uint8_t>& out, char revision, std::size_t header_bytes) {
    std::memcpy(out.data(), "T98FDDIMAGE.R", 13);
    out[13] = static_cast<uint8_t>(revision);
    put_le32(out.data() + 0x110, static_cast<uint32_t>(header_bytes));
    out[0x115] = 2;  // heads
}

}  // namespace

std::size_t d88_track_entry_at(int track) { return 0x20 + 4 * static_cast<std::size_t>(track); }

// `track` and `k` are positions in the file, both from 0; in a shuffled image they differ from the
// track and sector numbers stored there. With 8 sectors of 1024 bytes, track 1 and k 0 give 688 +
// 8 * 1040 = 9008.
std::size_t d88_sector_header_at(const fat12::DiskFormat& format, int track, int k) {
    const std::size_t sector = d88_sector_header + static_cast<std::size_t>(format.bytes_per_sector);
    return d88_header_bytes + (static_cast<std::size_t>(track) * format.sectors_per_track + k) * sector;
}

std::vector<uint8_t> make_d88_image(std::span<const uint8_t> disk, const fat12::DiskFormat& format,
                                    const D88Layout& layout) {
    const int tracks = format.cylinders * format.heads;
    std::vector<uint8_t> out(d88_header_bytes, 0);
    std::memcpy(out.data(), "SAMPLE", 6);
    out[0x1B] = double_density(format) ? 0x10 : 0x20;
    for (int n = 0; n < tracks; ++n) {
        const int track = layout.shuffled ? tracks - 1 - n : n;
        // Taken before the track's sectors are appended, so the offset points at its first sector
        // header. Shuffled tracks are stored last to first, but each still fills its own table
        // slot.
        put_le32(out.data() + d88_track_entry_at(track), static_cast<uint32_t>(out.size()));
        for (int k = 0; k < format.sectors_per_track; ++k) {
            // Shuffled: 1, 3, 5, ... then 2, 4, 6, ...
            const int half = (format.sectors_per_track + 1) / 2;
            // With 9 sectors half is 5: k 0 to 4 give 1, 3, 5, 7, 9 and k 5 to 8 give 2, 4, 6, 8.
            const int r = !layout.shuffled ? k + 1 : (k < half ? 2 * k + 1 : 2 * (k - half) + 2);
            uint8_t header[d88_sector_header] = {};
            header[0] = static_cast<uint8_t>(track / format.heads);
            header[1] = static_cast<uint8_t>(track % format.heads);
            header[2] = static_cast<uint8_t>(r);
            header[3] = size_code(format.bytes_per_sector);
            put_le16(header + 4, format.sectors_per_track);
            put_le16(header + 14, format.bytes_per_sector);
            append(out, header, sizeof header);
            append(out, sector_data(disk, format, track, r), static_cast<std::size_t>(format.bytes_per_sector));
        }
    }
    // The size is known only once all tracks are in, and must be set before a second disk is
    // appended, as it covers the first disk alone.
    put_le32(out.data() + 0x1C, static_cast<uint32_t>(out.size()));
    if (layout.second_disk) {
        // Another disk whose sectors are all 0xE5, as a fresh format leaves them.
        std::vector<uint8_t> blank(disk.size(), 0xE5);
        // Built as an image of its own, so its track offsets count from its own start, not from
        // the start of the file.
        std::vector<uint8_t> second = make_d88_image(blank, format);
        out.insert(out.end(), second.begin(), second.end());
    }
    return out;
}

std::vector<uint8_t> make_nfd_r0_image(std::span<const uint8_t> disk, const fat12::DiskFormat& format) {
    constexpr int map_tracks = 163;
    constexpr int map_sectors = 26;
    // The map has a fixed size whatever the format: 0x120 + 163 * 26 * 16 + 16 = 68112 bytes.
    const std::size_t header_bytes = nfd_sector_map + map_tracks * map_sectors * nfd_entry + nfd_entry;
    std::vector<uint8_t> out = with_header(header_bytes, disk);
    put_nfd_signature(out, '0', header_bytes);
    for (int track = 0; track < map_tracks; ++track) {
        for (int k = 0; k < map_sectors; ++k) {
            uint8_t* entry = out.data() + nfd_sector_map + (track * map_sectors + k) * nfd_entry;
            if (track < format.cylinders * format.heads && k < format.sectors_per_track) {
                put_nfd_entry(entry, format, track, k + 1, 0x0A);
            } else {
                std::memset(entry, 0xFF, 4);  // no sector
            }
        }
    }
    return out;
}

std::vector<uint8_t> make_nfd_r1_image(std::span<const uint8_t> disk, const fat12::DiskFormat& format) {
    const int tracks = format.cylinders * format.heads;
    // The table of 4-byte map offsets runs from 0x120 to here, room for 168 tracks.
    const std::size_t first_map = 0x3C0;
    // One leading entry for the sector count, then one per sector: 144 bytes for 8 sectors.
    const std::size_t map_bytes = nfd_entry * (1 + static_cast<std::size_t>(format.sectors_per_track));
    const std::size_t header_bytes = first_map + tracks * map_bytes;
    std::vector<uint8_t> out = with_header(header_bytes, disk);
    put_nfd_signature(out, '1', header_bytes);
    for (int track = 0; track < tracks; ++track) {
        const std::size_t map = first_map + track * map_bytes;
        put_le32(out.data() + nfd_sector_map + 4 * track, static_cast<uint32_t>(map));
        put_le16(out.data() + map, format.sectors_per_track);
        for (int k = 0; k < format.sectors_per_track; ++k)
            put_nfd_entry(out.data() + map + (1 + k) * nfd_entry, format, track, k + 1, 0x0B);
    }
    return out;
}

// `header_bytes` must be at least 32, since the fields below reach offset 31.
std::vector<uint8_t> make_fdi_image(std::span<const uint8_t> disk, const fat12::DiskFormat& format,
                                    uint32_t header_bytes) {
    std::vector<uint8_t> out = with_header(header_bytes, disk);
    put_le32(out.data() + 4, double_density(format) ? 0x10 : 0x90);
    put_le32(out.data() + 8, header_bytes);
    put_le32(out.data() + 12, static_cast<uint32_t>(disk.size()));
    put_le32(out.data() + 16, static_cast<uint32_t>(format.bytes_per_sector));
    put_le32(out.data() + 20, static_cast<uint32_t>(format.sectors_per_track));
    put_le32(out.data() + 24, static_cast<uint32_t>(format.heads));
    put_le32(out.data() + 28, static_cast<uint32_t>(format.cylinders));
    return out;
}

// The geometry is ignored: each disk gets the same seven bytes, then zeros up to 0x100.
std::vector<uint8_t> make_dip_image(std::span<const uint8_t> disk, const fat12::DiskFormat&) {
    std::vector<uint8_t> out = with_header(0x100, disk);
    static constexpr uint8_t signature[] = {0x01, 0x08, 0x00, 0x13, 0x41, 0x00, 0x01};
    std::memcpy(out.data(), signature, sizeof signature);
    return out;
}

std::vector<uint8_t> make_dcp_image(std::span<const uint8_t> disk, const fat12::DiskFormat& format) {
    std::vector<uint8_t> out = with_header(0xA2, disk);
    out[0] = format.bytes_per_sector == 1024 ? 0x01 : format.sectors_per_track == 9 ? 0x05 : 0x04;
    // One flag per track at offsets 1 to 0xA0, so at most 160 tracks fit before the byte at 0xA1.
    for (int track = 0; track < format.cylinders * format.heads; ++track) out[1 + track] = 1;
    out[0xA1] = 1;  // every track present
    return out;
}

}  // namespace pc98
