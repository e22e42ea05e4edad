/*
 * Finds, reads and overwrites files on a FAT12 disk image that is held whole in memory. Opening
 * matches the file's size to a known format and unpacks the first FAT into image.fat; the cluster
 * lookups and chain walks depend on that table, so load_fat must have succeeded before them. A
 * file operation turns a name into its 11-byte directory form, finds the entry in the root and
 * follows the FAT chain sector by sector. Writing changes the bytes in memory only, until
 * save_disk_image puts them into a file.
 */
#include "disk/fat12.h"

#include <climits>
#include <cstdio>
#include <bitset>
#include <cstring>
#include <string_view>
#include <utility>

#include "base/file.h"
#include "base/little_endian.h"

namespace fat12 {

namespace {

// In FAT12 the numbers above this are reserved, mark a bad cluster (0xFF7) or end a chain (0xFF8
// to 0xFFF), so none of them names data.
constexpr int32_t last_cluster_number = 0xFEF;

// The clusters a walk has met: every number a FAT12 entry can hold.
using SeenClusters = std::bitset<4096>;

// Both limits count: the format must have the sector, and the bytes held must reach its end, since
// image_data can be shorter than the format says.
bool sector_in_image(const DiskImage& image, int32_t sector) {
    if (sector < 0 || sector >= image.format.total_sectors) return false;
    int64_t end = sector_byte_offset(image, sector) + image.format.bytes_per_sector;
    return end <= static_cast<int64_t>(image.image_data.size());
}

// Whether the image holds `sector` as it was written; if not, says so.
bool sector_readable(const DiskImage& image, int32_t sector) {
    // A sector without a recorded state counts as good, so an image with no states at all is
    // readable throughout. Callers test sector_in_image first, which keeps negative numbers away
    // from this cast.
    if (static_cast<size_t>(sector) >= image.sector_states.size()) return true;
    const auto state = static_cast<SectorState>(image.sector_states[static_cast<size_t>(sector)]);
    if (state == SectorState::good) return true;
    const int32_t spt = image.format.sectors_per_track;
    const int32_t heads = image.format.heads;
    // With 9 sectors a track and 2 heads, sector 25 is printed as 1/0/8: cylinder 25 / 18, head 25
    // / 9 % 2, and sector 25 % 9 + 1, as sectors count from 1.
    std::printf("cylinder/head/sector (%d/%d/%d): %s\n", sector / (spt * heads), sector / spt % heads,
                sector % spt + 1, describe_sector_state(state));
    return false;
}

int to_upper_ascii(int c) { return (c >= 'a' && c <= 'z') ? c - 'a' + 'A' : c; }

// Compares all 11 bytes, padding included, so `dir_name` must come from make_dir_name. Both sides
// are taken as unsigned; a plain char of 0x80 or more could otherwise be negative and never match.
bool same_name(const uint8_t* entry, const char* dir_name, int ignore_case) {
    for (int i = 0; i < 11; ++i) {
        int a = entry[i];
        int b = static_cast<uint8_t>(dir_name[i]);
        if (ignore_case) {
            a = to_upper_ascii(a);
            b = to_upper_ascii(b);
        }
        if (a != b) return false;
    }
    return true;
}

// Steps 1 and 2 shared by the file operations: the entry of `name` in the
// root directory, or -1 after the message.
int64_t find_root_file(const DiskImage& image, const char* name, int ignore_case) {
    char dir_name[12];
    if (make_dir_name(dir_name, name) != 0) {
        std::printf("illegal filename '%s'\n", name);
        return -1;
    }
    // Cluster -1 stands for the root directory. Only a plain miss is reported below, because
    // sector_readable has already printed its line when the result is unreadable_entry.
    int64_t offset = find_dir_entry(image, -1, image.format.root_dir_entries, dir_name, ignore_case);
    if (offset == -1) std::printf("can't find '%s'\n", name);
    return offset;
}

// Walks the chain from `cluster` for `size` bytes, handing each piece of a
// sector to `visit(offset in image_data, position in the file, bytes)`.
// A cluster met a second time ends the walk like an illegal cluster.
template <class Visit>
int walk_chain(const DiskImage& image, int32_t cluster, int32_t size, Visit visit) {
    SeenClusters seen;
    int32_t remaining = size;
    int32_t position = 0;
    while (remaining > 0) {
        // Must come before the look into `seen`, whose operator[] checks no range: a number up to
        // 0xFEF stays inside its 4096 bits.
        if (cluster < 2 || cluster > last_cluster_number) {
            std::printf("illegal cluster 0x%X\n", static_cast<unsigned>(cluster));
            return -1;
        }
        int32_t sector = cluster_to_sector(image, cluster);
        if (sector < 0) {
            std::printf("can't get sector from cluster 0x%X\n", static_cast<unsigned>(cluster));
            return -1;
        }
        // Without this a chain such as 5, 7, 5 would deliver the same sectors again until `size`
        // was used up.
        if (seen[static_cast<size_t>(cluster)]) {
            std::printf("illegal cluster 0x%X\n", static_cast<unsigned>(cluster));
            return -1;
        }
        seen[static_cast<size_t>(cluster)] = true;
        for (int32_t k = 0; k < image.format.sectors_per_cluster && remaining > 0; ++k, ++sector) {
            if (!sector_in_image(image, sector)) {
                std::printf("can't get sector from cluster 0x%X\n", static_cast<unsigned>(cluster));
                return -1;
            }
            if (!sector_readable(image, sector)) return -1;
            // The last piece may be shorter than a sector: 1300 bytes in 512-byte sectors are
            // visited as 512, 512 and 276.
            int32_t bytes = remaining < image.format.bytes_per_sector ? remaining : image.format.bytes_per_sector;
            visit(sector_byte_offset(image, sector), position, bytes);
            position += bytes;
            remaining -= bytes;
        }
        // The number fetched after the last piece is not judged, as the loop ends first. A chain
        // longer than the file needs, or one without an end mark, is therefore accepted.
        cluster = fat_next(image, cluster);
    }
    return 0;
}

}  // namespace

namespace {

// Opening without the clean-up: open_disk_image clears the record when this fails.
int read_and_choose_format(DiskImage& image, const char* path, int32_t header_bytes) {
    PageBuffer bytes;
    // A negative header size sets the limit to -1, which even an empty file exceeds, so it ends as
    // an unsupported image before anything is read.
    int read = read_image_bytes(path, bytes, header_bytes < 0 ? -1 : INT32_MAX);
    if (read < 0) return -1;
    if (read > 0) {
        std::printf("unsupported image '%s'\n", path);
        return -1;
    }
    // The header is no part of the disk: what remains of the file after it must be exactly the
    // size of a known format.
    const DiskFormat* format = find_disk_format(static_cast<int64_t>(bytes.size()) - header_bytes);
    if (format == nullptr) {
        std::printf("unsupported image '%s'\n", path);
        return -1;
    }
    if (attach_disk_data(image, std::move(bytes), header_bytes, *format) != 0) {
        std::printf("can't get fat '%s' offset=%08X\n", path, static_cast<unsigned>(header_bytes));
        return -1;
    }
    return 0;
}

}  // namespace

// Returns 0 when the whole file is in `bytes`, 1 without a message when it is larger than `limit`,
// and -1 on failure. The 1 lets the caller choose its own words for an oversized file.
int read_image_bytes(const char* path, PageBuffer& bytes, int64_t limit, PageArena* arena) {
    int64_t end = 0;
    FilePtr file = open_image_file(path, end);
    if (!file) return -1;
    // Nothing of a file beyond the limit is read.
    if (end > limit) return 1;
    if (!bytes.resize(static_cast<size_t>(end), arena)) {
        std::printf("memory exhausted!\n");
        return -1;
    }
    // An empty file passes, since 0 bytes asked for and 0 read are equal. A file that yields fewer
    // bytes than its measured length is an error.
    if (std::fread(bytes.data(), 1, bytes.size(), file.get()) != bytes.size()) {
        std::printf("read error '%s'\n", path);
        return -1;
    }
    return 0;
}

// The match is on the exact size, and the first format in the table wins if two have the same one.
// The result points into the table; null means no format fits.
const DiskFormat* find_disk_format(int64_t disk_bytes) {
    for (const DiskFormat& candidate : disk_formats) {
        if (disk_bytes == candidate.size) return &candidate;
    }
    return nullptr;
}

// Takes over `bytes` and prepares the image for use. load_fat consults image.sector_states, which
// this does not set, so a caller with states to record must have them in place before the call.
int attach_disk_data(DiskImage& image, PageBuffer&& bytes, int32_t header_bytes, const DiskFormat& format) {
    // file_size is an int32_t, hence the upper bound. A refusal here comes before the move, so the
    // caller still has its bytes.
    if (bytes.size() > static_cast<size_t>(INT32_MAX) || header_bytes < 0) return -1;
    image.header_bytes = header_bytes;
    // Read before the move below, which leaves `bytes` empty.
    image.file_size = static_cast<int32_t>(bytes.size());
    image.image_data = std::move(bytes);
    image.format = format;
    return load_fat(image);
}

int open_disk_image(DiskImage& image, const char* path, int32_t header_bytes) {
    // Drops everything of the image opened before, its sector states included; those would
    // otherwise be applied to the new disk.
    close_disk_image(image);
    image.header_bytes = header_bytes;
    int result = read_and_choose_format(image, path, header_bytes);
    if (result != 0) close_disk_image(image);
    return result;
}

// Assigning a fresh record frees the old buffers and resets every field, so closing twice does no
// harm.
void close_disk_image(DiskImage& image) { image = DiskImage{}; }

// Unpacks the first FAT copy, one uint16_t for each cluster number, after checking that the copy
// is large enough, inside the image and readable. Needs image_data, format, header_bytes and any
// sector states to be set.
int load_fat(DiskImage& image) {
    if (image.image_data.empty()) return -1;
    if (image.format.sectors_per_cluster <= 0) return -1;
    image.cluster_count = (image.format.total_sectors - image.format.data_start) / image.format.sectors_per_cluster;
    // Clusters are numbered from 2, so the table has two entries more than there are clusters and
    // the highest valid number is cluster_count + 1.
    int64_t entries = static_cast<int64_t>(image.cluster_count) + 2;
    int64_t fat_bytes = static_cast<int64_t>(image.format.bytes_per_sector) * image.format.sectors_per_fat;
    // An entry takes a byte and a half: 3 sectors of 512 bytes hold 1536 * 2 / 3 = 1024 entries,
    // enough for 1022 clusters.
    if (fat_bytes * 2 / 3 < entries) {
        std::printf("can't calculate FAT size\n");
        return -1;
    }
    // The sectors of the first FAT copy lie one after another in the image.
    for (int32_t s = 0; s < image.format.sectors_per_fat; ++s) {
        // Testing each sector here is what allows the loop below to read the FAT through one plain
        // pointer.
        if (!sector_in_image(image, image.format.fat_start + s)) return -1;
        if (!sector_readable(image, image.format.fat_start + s)) return -1;
    }
    const uint8_t* bytes = image.image_data.data() + sector_byte_offset(image, image.format.fat_start);
    image.fat.clear();
    if (!image.fat.resize(static_cast<size_t>(entries))) {
        std::printf("memory exhausted!\n");
        return -1;
    }
    // An odd number of entries can end in the middle of a group of three bytes. A FAT of 512 bytes
    // holds 341 entries, and the last group reads bytes 510, 511 and 512; the one past the end
    // counts as 0.
    auto byte_at = [&](int64_t i) -> uint32_t { return i < fat_bytes ? bytes[i] : 0; };
    for (int64_t k = 0; 2 * k < entries; ++k) {
        // Three bytes hold two entries, low bits first: 34 12 AB make 0xAB1234, which gives 0x234
        // for the even entry and 0xAB1 for the odd one.
        uint32_t v = byte_at(3 * k) | byte_at(3 * k + 1) << 8 | byte_at(3 * k + 2) << 16;
        image.fat[static_cast<size_t>(2 * k)] = static_cast<uint16_t>(v & 0xFFF);
        if (2 * k + 1 < entries) image.fat[static_cast<size_t>(2 * k + 1)] = static_cast<uint16_t>(v >> 12);
    }
    return 0;
}

// Returns the entry as it stands, end marks such as 0xFFF included; the caller decides whether it
// names a cluster. A number outside the table gives -1, as does any number while no FAT is loaded.
int32_t fat_next(const DiskImage& image, int32_t cluster) {
    if (cluster < 0 || cluster > image.cluster_count + 1 || static_cast<size_t>(cluster) >= image.fat.size())
        return -1;
    return image.fat[static_cast<size_t>(cluster)];
}

// With data_start 12 and 2 sectors a cluster, cluster 5 begins at sector 12 + 3 * 2 = 18. Clusters
// 0 and 1 have no sectors and give -1.
int32_t cluster_to_sector(const DiskImage& image, int32_t cluster) {
    if (cluster < 2 || cluster > image.cluster_count + 1) return -1;
    return image.format.data_start + (cluster - 2) * image.format.sectors_per_cluster;
}

// The way back from cluster_to_sector: with data_start 12 and 2 sectors a cluster, sector 19 is 7
// into the data area, so cluster 7 / 2 + 2 = 5, sector 1 within it. The caller passes a sector of
// the data area; its range is not checked here.
int32_t sector_to_cluster(const DiskImage& image, int32_t sector, int32_t* sector_in_cluster) {
    if (image.format.sectors_per_cluster <= 0) return -1;
    int32_t relative = sector - image.format.data_start;
    if (sector_in_cluster != nullptr) *sector_in_cluster = relative % image.format.sectors_per_cluster;
    return relative / image.format.sectors_per_cluster + 2;
}

// Gives the place of the cluster's first sector, cylinder and head counted from 0 and the sector
// from 1. With 9 sectors a track and 2 heads, sector 31 is cylinder 1, head 1, sector 5. On
// failure the three results are left as they were.
int cluster_to_chs(const DiskImage& image, int32_t cluster, int32_t* cylinder, int32_t* head, int32_t* sector) {
    int32_t s = cluster_to_sector(image, cluster);
    int32_t per_cylinder = image.format.sectors_per_track * image.format.heads;
    if (s < 0 || per_cylinder <= 0) return -1;
    int32_t c = s / per_cylinder;
    int32_t r = s - c * per_cylinder;
    int32_t h = r / image.format.sectors_per_track;
    *cylinder = c;
    *head = h;
    *sector = r - h * image.format.sectors_per_track + 1;
    return 0;
}

// Reverses cluster_to_chs: with 9 sectors a track and 2 heads, 1/1/5 is sector (1 * 2 + 1) * 9 + 5
// - 1 = 31.
int32_t chs_to_cluster(const DiskImage& image, int32_t cylinder, int32_t head, int32_t sector,
                       int32_t* sector_in_cluster) {
    return sector_to_cluster(image, (cylinder * image.format.heads + head) * image.format.sectors_per_track + sector - 1,
                             sector_in_cluster);
}

// Offsets count from the start of image_data, header included. The product is taken in 64 bits, so
// a large sector number cannot overflow before sector_in_image judges it.
int64_t sector_byte_offset(const DiskImage& image, int32_t sector) {
    return static_cast<int64_t>(image.header_bytes) + static_cast<int64_t>(sector) * image.format.bytes_per_sector;
}

int make_dir_name(char dir_name[12], const char* name) { return make_dir_name(dir_name, std::string_view(name)); }

// Makes the blank-padded 8 + 3 form without changing case: "README.TXT" becomes "README  TXT".
// Returns -1 when characters are left over, as with more than 8 before the dot or more than 3
// after it; `dir_name` is filled and terminated even then.
int make_dir_name(char dir_name[12], std::string_view name) {
    size_t in = 0;
    int out = 0;
    while (in < name.size() && name[in] != '.' && out < 8) dir_name[out++] = name[in++];
    while (out < 8) dir_name[out++] = ' ';
    if (in < name.size() && name[in] == '.') {
        ++in;
        while (in < name.size() && out < 11) dir_name[out++] = name[in++];
    }
    while (out < 11) dir_name[out++] = ' ';
    dir_name[11] = '\0';
    // A directory marks a deleted entry with a first byte of 0xE5, so FAT stores a name that
    // really begins with that byte as 0x05.
    if (static_cast<uint8_t>(dir_name[0]) == 0xE5) dir_name[0] = 0x05;
    return in == name.size() ? 0 : -1;
}

// Looks at up to `entry_count` entries and returns the match's offset in image_data, -1 when there
// is none, or unreadable_entry when a damaged sector stops the search. A `start_cluster` below 2
// means the root, which lies in consecutive sectors; any other directory follows its FAT chain.
int64_t find_dir_entry(const DiskImage& image, int32_t start_cluster, int32_t entry_count, const char* dir_name,
                       int ignore_case) {
    const bool root = start_cluster < 2;
    int32_t cluster = start_cluster;
    int32_t sector = root ? image.format.root_dir_start : cluster_to_sector(image, cluster);
    if (sector < 0 || image.format.bytes_per_sector <= 0) return -1;
    SeenClusters seen;
    if (!root) {
        if (static_cast<size_t>(cluster) >= seen.size()) return -1;
        seen[static_cast<size_t>(cluster)] = true;
    }
    const int32_t entries_per_sector = image.format.bytes_per_sector / dir_entry_size;
    int32_t count = entry_count;
    while (count > 0) {
        for (int32_t k = 0; k < image.format.sectors_per_cluster && count > 0; ++k, ++sector) {
            if (!sector_in_image(image, sector)) return -1;
            // Kept apart from -1 because the name might be in this very sector: callers must not
            // report it as missing.
            if (!sector_readable(image, sector)) return unreadable_entry;
            int64_t offset = sector_byte_offset(image, sector);
            for (int32_t e = 0; e < entries_per_sector && count > 0; ++e, offset += dir_entry_size) {
                --count;
                if (same_name(image.image_data.data() + offset, dir_name, ignore_case)) return offset;
            }
        }
        // The root has no chain: `sector` has already moved on to the next one, and the loop just
        // continues from there.
        if (count <= 0 || root) continue;
        int32_t next = fat_next(image, cluster);
        // An end mark lands here too, so reaching the end of the directory's chain is an ordinary
        // miss.
        if (next < 2 || next > last_cluster_number || cluster_to_sector(image, next) < 0) return -1;
        if (seen[static_cast<size_t>(next)]) return -1;  // the chain loops back
        seen[static_cast<size_t>(next)] = true;
        cluster = next;
        sector = cluster_to_sector(image, cluster);
    }
    return -1;
}

// `offset` must come from find_dir_entry, which has checked that the sector is inside the image;
// nothing is checked again here.
DirEntry get_dir_entry(const DiskImage& image, int64_t offset) {
    const uint8_t* p = image.image_data.data() + offset;
    DirEntry entry{};
    std::memcpy(entry.name, p, 8);
    std::memcpy(entry.extension, p + 8, 3);
    entry.attributes = p[11];
    entry.time = static_cast<uint16_t>(get_le16(p + 22));
    entry.date = static_cast<uint16_t>(get_le16(p + 24));
    entry.first_cluster = static_cast<uint16_t>(get_le16(p + 26));
    // A recorded size of 2 GiB or more turns negative here; read_entry_bytes refuses such an
    // entry.
    entry.size = static_cast<int32_t>(get_le32(p + 28));
    return entry;
}

// A file larger than the buffer is refused before anything is copied. A smaller one is read with a
// message, and the rest of the buffer keeps what it held.
int read_image_file(const DiskImage& image, const char* name, uint8_t* buffer, int32_t buffer_size, int ignore_case) {
    int64_t offset = find_root_file(image, name, ignore_case);
    if (offset < 0) return -1;
    DirEntry entry = get_dir_entry(image, offset);
    if (entry.size > buffer_size) {
        std::printf("file size error '%s' %d > %d\n", name, entry.size, buffer_size);
        return -1;
    }
    if (entry.size < buffer_size)
        std::printf("file size mismatch '%s' %d != %d ... ignored\n", name, entry.size, buffer_size);
    return walk_chain(image, entry.first_cluster, entry.size, [&](int64_t from, int32_t position, int32_t bytes) {
        std::memcpy(buffer + position, image.image_data.data() + from, static_cast<size_t>(bytes));
    });
}

// Like find_root_file but silent about an illegal or missing name, for callers to whom absence is
// no error. An unreadable directory sector is still printed, and unreadable_entry is passed on.
int64_t find_root_entry(const DiskImage& image, const char* name, int ignore_case) {
    char dir_name[12];
    if (make_dir_name(dir_name, name) != 0) return -1;
    return find_dir_entry(image, -1, image.format.root_dir_entries, dir_name, ignore_case);
}

int read_entry_bytes(const DiskImage& image, int64_t entry_offset, Buffer<uint8_t>& bytes) {
    DirEntry entry = get_dir_entry(image, entry_offset);
    // A size beyond the whole data area is a damaged entry; the chain walk
    // would stop at its end anyway, so nothing larger is allocated.
    const int64_t data_bytes = static_cast<int64_t>(image.cluster_count) * image.format.sectors_per_cluster *
                               image.format.bytes_per_sector;
    if (entry.size < 0 || entry.size > data_bytes) {
        std::printf("file size error %d\n", entry.size);
        return -1;
    }
    bytes.clear();
    if (!bytes.resize(static_cast<size_t>(entry.size))) {
        std::printf("memory exhausted!\n");
        return -1;
    }
    // If the walk fails, `bytes` keeps its full size although only the pieces before the failure
    // were copied, so its content counts only when the result is 0.
    return walk_chain(image, entry.first_cluster, entry.size, [&](int64_t from, int32_t position, int32_t count) {
        std::memcpy(bytes.data() + position, image.image_data.data() + from, static_cast<size_t>(count));
    });
}

// Returns the size recorded in the directory entry, not a position. The file's chain is not looked
// at, so reading it can still fail.
int32_t find_image_file(const DiskImage& image, const char* name, int ignore_case) {
    int64_t offset = find_root_file(image, name, ignore_case);
    if (offset < 0) return -1;
    return get_dir_entry(image, offset).size;
}

// Overwrites a file in place, within the size it already has. Neither the directory entry nor the
// FAT changes: with a shorter `length` the file keeps its recorded size and its old bytes behind
// the new ones.
int write_image_file(DiskImage& image, const char* name, const uint8_t* data, int32_t length, int ignore_case) {
    int64_t offset = find_root_file(image, name, ignore_case);
    if (offset < 0) return -1;
    DirEntry entry = get_dir_entry(image, offset);
    if (entry.size < length) {
        std::printf("file size error '%s' %d < %d\n", name, entry.size, length);
        return -1;
    }
    if (length < entry.size) std::printf("file size mismatch '%s' %d != %d ... ignored\n", name, entry.size, length);
    // The walk checks each sector just before it is written, so a failure midway leaves the
    // earlier pieces changed in memory.
    return walk_chain(image, entry.first_cluster, length, [&](int64_t to, int32_t position, int32_t bytes) {
        std::memcpy(image.image_data.data() + to, data + position, static_cast<size_t>(bytes));
    });
}

// Writes image_data as a whole, so a header in front of the disk is kept. Opening with "wb"
// empties an existing file first; after a failed write its old content is gone.
int save_disk_image(const DiskImage& image, const char* path) {
    FilePtr file = open_file(path, "wb");
    if (!file) {
        std::printf("open error '%s'\n", path);
        return -1;
    }
    if (std::fwrite(image.image_data.data(), 1, image.image_data.size(), file.get()) != image.image_data.size()) {
        std::printf("write error '%s'\n", path);
        return -1;
    }
    // Buffered bytes may reach the disk only on closing, so this result counts as well. release()
    // gives up ownership first, or FilePtr would close the file a second time.
    if (std::fclose(file.release()) != 0) {
        std::printf("write error '%s'\n", path);
        return -1;
    }
    return 0;
}

// Goes from the root through each step of `path` and leaves the start cluster and entry count that
// find_dir_entry takes. Null, an empty path or slashes alone give the root. The two results are
// meaningful only when 0 is returned, as they are already replaced when a step turns out not to be
// a directory.
int resolve_dir_path(const DiskImage& image, const char* path, int32_t* cluster, int32_t* entry_count,
                     int ignore_case) {
    *cluster = 0;
    *entry_count = image.format.root_dir_entries;
    if (path == nullptr) return 0;
    const std::string_view steps = path;
    size_t start = 0;
    // `start` ends one past the length, which stops the loop: for "A/B" it goes 0, 2, 4. For "A/"
    // it equals the length once and gives an empty step, which is skipped like a doubled slash.
    while (start <= steps.size()) {
        size_t end = steps.find('/', start);
        if (end == std::string_view::npos) end = steps.size();
        const std::string_view component = steps.substr(start, end - start);
        start = end + 1;
        if (component.empty()) continue;
        char dir_name[12];
        if (make_dir_name(dir_name, component) != 0) {
            std::printf("illegal filename '%s'\n", path);
            return -1;
        }
        int64_t offset = find_dir_entry(image, *cluster, *entry_count, dir_name, ignore_case);
        // The damaged sector has already been printed, so no "can't find" follows.
        if (offset == unreadable_entry) return -1;
        if (offset < 0) {
            std::printf("can't find '%s'\n", path);
            return -1;
        }
        DirEntry entry = get_dir_entry(image, offset);
        *cluster = entry.first_cluster;
        // Directories record the size 0, so a subdirectory is searched along
        // its whole chain (the walk stops at the chain's end); ".." naming the
        // root (cluster 0) gets the root's entry count.
        if (*cluster < 2) {
            *entry_count = image.format.root_dir_entries;
        } else if (entry.size > 0) {
            *entry_count = entry.size / dir_entry_size;
        } else {
            int64_t whole = static_cast<int64_t>(image.cluster_count) * image.format.sectors_per_cluster *
                            (image.format.bytes_per_sector / dir_entry_size);
            *entry_count = whole > INT32_MAX ? INT32_MAX : static_cast<int32_t>(whole);
        }
        char date[11];
        char time[9];
        char attributes[7];
        format_dir_date(date, entry.date);
        format_dir_time(time, entry.time);
        format_dir_attributes(attributes, entry.attributes);
        std::printf("DEBUG: %s %10.1d %s %s %s %04X\n", dir_name, entry.size, date, time, attributes,
                    static_cast<unsigned>(*cluster));
        if ((entry.attributes & attribute_directory) == 0) {
            std::printf("'%.*s' is not directory\n", static_cast<int>(component.size()), component.data());
            return -1;
        }
    }
    return 0;
}

// The year since 1980 is in the top 7 bits, then 4 bits of month and 5 of day: 0x5A21 is 45, 1, 1,
// so 2025-01-01. Fields are printed unchecked; a date of 0 gives 1980-00-00.
void format_dir_date(char out[11], uint16_t date) {
    std::snprintf(out, 11, "%04d-%02d-%02d", (date >> 9) + 1980, (date >> 5) & 15, date & 31);
}

// Seconds are stored halved to fit 5 bits: 0x6C2A is 13, 33 and 10, so 13:33:20.
void format_dir_time(char out[9], uint16_t time) {
    std::snprintf(out, 9, "%02d:%02d:%02d", time >> 11, (time >> 5) & 63, (time & 31) * 2);
}

// Bit 0 is the first letter and bit 5 the last, so 0x21 gives "r----a"; the two highest bits are
// not shown.
void format_dir_attributes(char out[7], uint8_t attributes) {
    static constexpr char letters[] = "rhsvda";
    for (int bit = 0; bit < 6; ++bit) out[bit] = (attributes & (1 << bit)) ? letters[bit] : '-';
    out[6] = '\0';
}

}  // namespace fat12
