/*
 * Opens a DOS 3.3 disk image in memory and reads its catalog and files. Opening loads the bytes,
 * unwraps container and nibble forms, settles the sector order, follows the catalog chain, then
 * gathers each file's track/sector lists into one shared array that entries index by first_list
 * and list_count. Sector access goes through dos33_sector, which depends on image.order_table, so
 * the catalog must be read, and the order thereby chosen, before the lists. Lookups and file reads
 * then work from the stored catalog and lists without changing the image.
 */
#include "dos33.h"

#include <algorithm>
#include <bitset>
#include <climits>
#include <cstdio>
#include <cstring>

#include "base/file.h"
#include "base/little_endian.h"
#include "disk_image.h"

namespace apple2 {

namespace {

constexpr int catalog_track = 17;
constexpr int catalog_sector = 15;
// The catalog starts on track 17, so an image needs tracks 0 to 17, 18 in all, before it is worth
// reading.
constexpr int minimum_tracks = 18;
constexpr int catalog_max_track = 49;

const uint8_t* table_of_order(SectorOrder order) {
    return order == SectorOrder::prodos ? dos33_prodos_order : dos33_dos_order;
}

// Decodes one 35-byte catalog entry: list track and sector, type, name from byte 3, sector count
// at bytes 33 and 34. The list fields stay zero until read_ts_lists fills them, and a zero
// list_count makes the file unreadable to dos33_read_file.
void read_entry(Dos33FileEntry& entry, const uint8_t* bytes) {
    entry.ts_track = bytes[0];
    entry.ts_sector = bytes[1];
    entry.file_type = bytes[2];
    std::memcpy(entry.name, bytes + 3, dos33_name_length);
    entry.sector_count = static_cast<uint16_t>(get_le16(bytes + 33));
    entry.first_list = 0;
    entry.list_count = 0;
}

// Walks one file's chain of track/sector list sectors onto the end of
// image.ts_lists. A chain that comes back to a list sector already read
// would never end: it is cut there and counts as a failed chain. A failed
// chain leaves the file with no lists.
int read_entry_lists(Dos33Image& image, Dos33FileEntry& entry) {
    // DOS marks a deleted file with 0xFF in the track byte. It gets no lists and does not count as
    // a failure.
    if (entry.ts_track == 0xFF) return 0;
    const size_t first = image.ts_lists.size();
    auto fail = [&] {
        static_cast<void>(image.ts_lists.resize(first));  // shrinking cannot fail
        entry.list_count = 0;
        return -1;
    };
    // An index, not a pointer, because ts_lists grows while later lists and files are added.
    entry.first_list = static_cast<uint32_t>(first);
    int track = entry.ts_track;
    int sector = entry.ts_sector;
    // Limits the pair check below to the file's sector count, so leftover bytes behind the last
    // used pair raise no warnings.
    int countdown = entry.sector_count;
    std::bitset<256 * 16> visited;
    for (;;) {
        if (!image.ts_lists.push_back(Dos33TsList{})) {
            std::printf("memory exhaust!\n");
            return fail();
        }
        const uint8_t* bytes = dos33_sector(image, track, sector);
        if (bytes == nullptr) {
            std::printf("illegal track/sector (%02X/%02X)\n", track, sector);
            return fail();
        }
        // The index stays below 256 * 16 because dos33_sector has just refused any sector above
        // 15; testing before that check could run past the bitset.
        if (visited.test(static_cast<size_t>(track * 16 + sector))) {
            std::printf("track/sector list loops back (%02X/%02X)\n", track, sector);
            return fail();
        }
        visited.set(static_cast<size_t>(track * 16 + sector));
        entry.list_count = static_cast<uint32_t>(image.ts_lists.size() - first);
        Dos33TsList& list = image.ts_lists.back();
        list.next_track = bytes[1];
        list.next_sector = bytes[2];
        list.sector_offset = static_cast<uint16_t>(get_le16(bytes + 5));
        for (int i = 0; i < dos33_pairs_per_list; ++i) {
            list.pairs[i][0] = bytes[12 + 2 * i];
            list.pairs[i][1] = bytes[12 + 2 * i + 1];
        }
        for (int i = 0; i < dos33_pairs_per_list && countdown > 0; ++i) {
            --countdown;
            // A bad pair only warns here and the chain is still kept, so the sectors before it
            // remain readable. An unused 0/0 pair passes, since track 0 sector 0 lies inside the
            // image.
            if (dos33_sector(image, list.pairs[i][0], list.pairs[i][1]) == nullptr) {
                std::printf("illegal track/sector list[%02X:%02X] (%02X/%02X)\n", list.sector_offset, i,
                            list.pairs[i][0], list.pairs[i][1]);
            }
        }
        if (list.next_track == 0) return 0;
        track = list.next_track;
        sector = list.next_sector;
    }
}

// Where a file's data begins in its first sector, and its recorded length
// (-1 for types that record none).
struct LengthHeader {
    int32_t recorded;
    int start;
};

// `first` is the file's first data sector. Masking with 0x7F drops the lock bit, so locked and
// unlocked files decode alike. For type 0x04 the load address comes first: bytes 00 08 2C 01 give
// a length of 0x012C = 300, with data from byte 4.
LengthHeader read_length_header(uint8_t file_type, const uint8_t* first) {
    switch (file_type & 0x7F) {
    case 0x01:
    case 0x02:
        return {get_le16(first), 2};
    case 0x04:
        return {get_le16(first + 2), 4};
    case 0x10:
        return {get_le16(first + 2), 6};
    default:
        return {-1, 0};
    }
}

// Whether every file's first track/sector list sector, read in the order
// the image was opened in, looks like one: inside the image, and its pairs
// (as many as the file has sectors) naming sectors inside it or none.
// Nothing is printed.
bool lists_look_valid(const Dos33Image& image) {
    for (const Dos33CatalogSector& catalog : image.catalog) {
        for (const Dos33FileEntry& entry : catalog.entries) {
            // Unused and deleted entries say nothing about the order, so they are passed over;
            // this also keeps sector_count - 1 below from going negative.
            if (entry.sector_count == 0 || entry.ts_track == 0xFF) continue;
            const uint8_t* bytes = dos33_sector(image, entry.ts_track, entry.ts_sector);
            if (bytes == nullptr || bytes[1] >= image.track_count || bytes[2] > 15) return false;
            const int pairs = std::min<int>(entry.sector_count - 1, dos33_pairs_per_list);
            for (int i = 0; i < pairs; ++i) {
                const uint8_t track = bytes[12 + 2 * i];
                const uint8_t sector = bytes[12 + 2 * i + 1];
                if ((track != 0 || sector != 0) && dos33_sector(image, track, sector) == nullptr) return false;
            }
        }
    }
    return true;
}

// DOS 3.3 order, then ProDOS order: the first whose catalog and lists read
// well; else the first whose catalog reads, as read_catalog chooses.
int detect_order(Dos33Image& image, int tolerate_loop) {
    // A readable catalog alone is weak evidence: in the wrong order a link may land on a zeroed
    // sector, whose next track of 0 ends the chain as a success. Checking the file lists as well
    // catches such cases.
    for (SectorOrder attempt : {SectorOrder::dos, SectorOrder::prodos}) {
        if (read_catalog(image, attempt, tolerate_loop) == 0 && lists_look_valid(image)) return 0;
    }
    return read_catalog(image, SectorOrder::detect, tolerate_loop);
}

}  // namespace

// Maps a DOS track and sector to its bytes through the current order table, or gives nullptr when
// any part lies outside the image. Where the table maps 15 to 15, track 17 sector 15 lies at (17 *
// 16 + 15) * 256 = 73472. The pointer goes into image_data and lasts only as long as that buffer
// is left alone.
const uint8_t* dos33_sector(const Dos33Image& image, int track, int sector) {
    if (track < 0 || sector < 0 || sector > 15) return nullptr;
    int64_t offset = (static_cast<int64_t>(track) * dos33_sectors_per_track + image.order_table[sector]) *
                     dos33_sector_size;
    if (offset + dos33_sector_size > image.image_size ||
        offset + dos33_sector_size > static_cast<int64_t>(image.image_data.size())) {
        return nullptr;
    }
    return image.image_data.data() + offset;
}

int dos33_open_image(Dos33Image& image, const char* path, SectorOrder order, int tolerate_loop) {
    // Both buffers are taken out before the reset and put back after it, so that opening one image
    // after another reuses their memory while all other state starts afresh.
    PageBuffer data = std::move(image.image_data);
    PageBuffer spare = std::move(image.spare);
    dos33_close_image(image);
    image.image_data = std::move(data);
    image.spare = std::move(spare);
    image.order = order;
    image.order_table = dos33_dos_order;

    int64_t size = 0;
    FilePtr file = open_image_file(path, size);
    if (!file) return -1;
    if (size > INT32_MAX) {  // the size field is 32 bits; no disk comes near
        std::printf("memory exhaust!\n");
        return -1;
    }
    image.image_size = static_cast<int32_t>(size);
    image.track_count = image.image_size / dos33_track_size;
    if (!image.image_data.resize(static_cast<size_t>(size))) {
        std::printf("memory exhaust!\n");
        return -1;
    }
    // An empty file is refused here, before data() is used, and a short read counts as an error
    // too.
    if (size == 0 || std::fread(image.image_data.data(), 1, image.image_data.size(), file.get()) !=
                         image.image_data.size()) {
        std::printf("read error '%s'\n", path);
        return -1;
    }
    file.reset();

    // Wrapped and nibble images become sectors first; their order is then
    // known, whatever was asked.
    DiskForm form = DiskForm::plain;
    SectorOrder stored_order = SectorOrder::detect;
    if (unpack_disk_image(image.image_data, image.spare, path, form, stored_order) != 0) return -1;
    if (form != DiskForm::plain) {
        order = stored_order;
        // Size and track count were taken from the file, header or nibbles included; they must now
        // describe the unpacked sectors, or the bounds in dos33_sector would be wrong.
        image.image_size = static_cast<int32_t>(image.image_data.size());
        image.track_count = image.image_size / dos33_track_size;
    }

    const int catalog = order == SectorOrder::detect ? detect_order(image, tolerate_loop)
                                                     : read_catalog(image, order, tolerate_loop);
    if (catalog != 0) {
        std::printf("can't get catalog '%s'\n", path);
        return -1;
    }
    // `order` still says detect, while image.order holds what read_catalog settled on. A wrapped
    // image whose order is known prints nothing.
    if (order == SectorOrder::detect) {
        std::printf("sector order: %s '%s'\n", image.order == SectorOrder::prodos ? "ProDOS" : "DOS 3.3", path);
    }
    // Failing lists do not fail the opening: the catalog can still be shown, and files walked
    // before the bad one keep their lists.
    if (read_ts_lists(image) != 0) std::printf("can't get track/sector list '%s'\n", path);
    return 0;
}

void dos33_close_image(Dos33Image& image) { image = Dos33Image{}; }

// Follows the catalog chain from track 17 sector 15 and leaves image.order and order_table set to
// the order used. Any order other than DOS or ProDOS means trying both in turn, by calling itself.
// On a broken chain the catalog is left empty.
int read_catalog(Dos33Image& image, SectorOrder order, int tolerate_loop) {
    if (image.track_count < minimum_tracks) {
        std::printf("disk image size error\n");
        return -1;
    }
    if (order != SectorOrder::dos && order != SectorOrder::prodos) {
        for (SectorOrder attempt : {SectorOrder::dos, SectorOrder::prodos}) {
            if (read_catalog(image, attempt, tolerate_loop) == 0) return 0;
        }
        image.order_table = dos33_dos_order;
        return -1;
    }
    image.order = order;
    image.order_table = table_of_order(order);
    image.catalog.clear();

    // Sized for any sector byte up to 255, because a link is tested here before dos33_sector has
    // checked it.
    std::bitset<256 * 256> chain;  // (track, sector) of the catalog sectors read so far
    int track = catalog_track;
    int sector = catalog_sector;
    for (;;) {
        if (chain.test(static_cast<size_t>(track * 256 + sector))) {
            if (!tolerate_loop) break;
            // The chain came back to a sector already read. Cutting the last link keeps every
            // sector once: with 17/15 to 17/14 to 17/15, both stay and 17/14 becomes the end.
            image.catalog.back().next_track = 0;
            image.catalog.back().next_sector = 0;
            return 0;
        }
        if (!image.catalog.push_back(Dos33CatalogSector{})) {
            std::printf("memory exhaust!\n");
            break;
        }
        chain.set(static_cast<size_t>(track * 256 + sector));
        const uint8_t* bytes =
            (track >= 1 && track <= catalog_max_track) ? dos33_sector(image, track, sector) : nullptr;
        if (bytes == nullptr) break;
        Dos33CatalogSector& catalog = image.catalog.back();
        catalog.next_track = bytes[1];
        catalog.next_sector = bytes[2];
        // Entries start at byte 11 and follow every 35 bytes, so the seventh covers bytes 221 to
        // 255 and ends with the sector.
        for (int i = 0; i < dos33_entries_per_sector; ++i) read_entry(catalog.entries[i], bytes + 11 + 35 * i);
        if (catalog.next_track == 0) return 0;
        track = catalog.next_track;
        sector = catalog.next_sector;
    }
    image.catalog.clear();
    return -1;
}

int read_ts_lists(Dos33Image& image) {
    image.order_table = table_of_order(image.order);
    image.ts_lists.clear();
    for (Dos33CatalogSector& catalog : image.catalog) {
        // All counts are cleared before the walk, because the first failing chain stops it and the
        // files behind must not keep counts into the emptied array.
        for (Dos33FileEntry& entry : catalog.entries) entry.list_count = 0;
    }
    for (Dos33CatalogSector& catalog : image.catalog) {
        for (Dos33FileEntry& entry : catalog.entries) {
            if (entry.sector_count == 0) continue;
            if (read_entry_lists(image, entry) != 0) return -1;
        }
    }
    return 0;
}

// Names are stored with the high bit set and padded with 0xA0, the high-bit space, so "HELLO" is
// compared as C8 C5 CC CC CF A0 and so on. Case matters, a longer name is cut to the field's
// length, and the first match in catalog order wins. The pointer refers into image.catalog.
const Dos33FileEntry* dos33_find_file(const Dos33Image& image, const char* name) {
    uint8_t key[dos33_name_length];
    std::memset(key, 0xA0, sizeof key);
    for (int i = 0; i < dos33_name_length && name[i] != '\0'; ++i) key[i] = static_cast<uint8_t>(name[i] | 0x80);
    for (const Dos33CatalogSector& catalog : image.catalog) {
        for (const Dos33FileEntry& entry : catalog.entries) {
            if (std::memcmp(entry.name, key, sizeof key) == 0) return &entry;
        }
    }
    return nullptr;
}

// A data pair that lies outside the image (reported as a warning at open
// time) ends the reading: the bytes copied before it are returned.
int32_t dos33_read_file(const Dos33Image& image, const char* name, uint8_t* destination, int32_t length) {
    const Dos33FileEntry* entry = dos33_find_file(image, name);
    if (entry == nullptr) {
        std::printf("file not found '%s'\n", name);
        return -1;
    }
    if (length < 0) length = 0;
    // `destination` must hold `length` bytes. Clearing them first means whatever is not copied
    // reads as zeros, even when the lists are missing and -1 is returned.
    std::memset(destination, 0, static_cast<size_t>(length));
    if (entry->list_count == 0 || entry->sector_count < 2) return -1;
    const Dos33TsList* lists = image.ts_lists.data() + entry->first_list;

    // One unit of the sector count for each sector taken, list sectors too.
    int count = entry->sector_count - 1;
    size_t list = 0;
    int pair = 0;
    const uint8_t* sector = dos33_sector(image, lists[0].pairs[0][0], lists[0].pairs[0][1]);
    if (sector == nullptr) return 0;
    --count;
    LengthHeader header = read_length_header(entry->file_type, sector);
    // A mismatch only warns; the copy then stops at the smaller of the two lengths.
    if (header.recorded >= 0 && header.recorded != length) {
        std::printf("file size mismatch '%s' %d != %d\n", name, header.recorded, length);
    }
    int32_t left = header.recorded;  // of the recorded length
    int position = header.start;
    int32_t copied = 0;
    for (;;) {
        // Each step is bounded by the caller's length, the rest of this sector and the rest of the
        // recorded length. A type 0x04 file of 300 bytes read with length 512 copies 252, then 48,
        // and returns 300.
        int32_t step = std::min(length - copied, dos33_sector_size - position);
        if (left >= 0) step = std::min(step, left);
        std::memcpy(destination + copied, sector + position, static_cast<size_t>(step));
        copied += step;
        if (left >= 0) left -= step;
        if (copied == length || left == 0) return copied;

        if (++pair == dos33_pairs_per_list) {
            pair = 0;
            // Moving on to the next list costs one unit of the count, as that list is itself a
            // sector of the file.
            if (++list == entry->list_count || count < 1) return copied;
            --count;
        }
        if (count < 1) return copied;
        --count;
        sector = dos33_sector(image, lists[list].pairs[pair][0], lists[list].pairs[pair][1]);
        if (sector == nullptr) return copied;
        // Only the first data sector carries a length header; later ones are data from byte 0.
        position = 0;
    }
}

// Gives the recorded length or, for types without one, the sector count less one list sector in
// bytes: a count of 4 gives 3 * 256 = 768. `sector_count` may be null and is written only once the
// first data sector has been found.
int32_t dos33_file_length(const Dos33Image& image, const char* name, int32_t* sector_count) {
    const Dos33FileEntry* entry = dos33_find_file(image, name);
    if (entry == nullptr) {
        std::printf("file not found '%s'\n", name);
        return -1;
    }
    if (entry->list_count == 0 || entry->sector_count < 2) return -1;
    const Dos33TsList& list = image.ts_lists[entry->first_list];
    const uint8_t* first = dos33_sector(image, list.pairs[0][0], list.pairs[0][1]);
    if (first == nullptr) return -1;
    int32_t sectors = entry->sector_count - 1;
    if (sector_count != nullptr) *sector_count = sectors;
    LengthHeader header = read_length_header(entry->file_type, first);
    return header.recorded >= 0 ? header.recorded : sectors * dos33_sector_size;
}

}  // namespace apple2
