#include "disk_image.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>
#include <utility>

#include <zlib.h>

#include "base/little_endian.h"
#include "disk/disk_reader.h"
#include "gcr.h"

namespace apple2 {

namespace {

constexpr int standard_tracks = 35;
constexpr int tmap_size = 160;
constexpr int woz_header_size = 12;
constexpr int nib_wrap_size = 1024;  // more than a sector with its gaps
constexpr int woz_info_minimum = 37;
constexpr int woz2_entry_size = 8;
constexpr int two_img_old_header_size = 52;
constexpr uint8_t woz_absent = 0xFF;
constexpr uint8_t woz_disk_525 = 1;
constexpr uint32_t two_img_dos = 0;
constexpr uint32_t two_img_prodos = 1;
constexpr uint32_t two_img_nibbles = 2;

bool starts_with(std::span<const uint8_t> bytes, const char* magic, size_t length) {
    return bytes.size() >= length && std::memcmp(bytes.data(), magic, length) == 0;
}

// The sectors of the tracks decoded so far, in DOS 3.3 order, and how many
// of those tracks were read with marks found from their fields' structure.
struct SectorImage {
    PageBuffer bytes;
    int tracks = 0;
    int tracks_by_structure = 0;
};

int make_sector_image(SectorImage& image, int tracks) {
    if (!image.bytes.resize(0) || !image.bytes.resize(static_cast<size_t>(tracks) * dos33_track_size)) {
        std::printf("memory exhaust!\n");
        return -1;
    }
    image.tracks = tracks;
    image.tracks_by_structure = 0;
    return 0;
}

// One track's reading: its sectors, how many were read whole, and whether
// the marks were found from the fields.
struct TrackReading {
    GcrTrack track;
    int good = 0;
    bool by_structure = false;
};

int count_good(const GcrTrack& track) {
    return static_cast<int>(std::count(std::begin(track.states), std::end(track.states), GcrSectorState::good));
}

// Reads a track with the standard marks, and when not one sector of it
// reads so, with the marks its fields are found to begin with.
void read_track(std::span<const uint8_t> nibbles, int track, TrackReading& out) {
    decode_gcr_track(nibbles, track, out.track);
    out.good = count_good(out.track);
    out.by_structure = false;
    GcrMarks marks;
    if (out.good > 0 || !find_gcr_marks(nibbles, track, marks)) return;
    GcrTrack found;
    decode_gcr_track(nibbles, track, marks, found);
    const int good = count_good(found);
    if (good == 0) return;
    out.track = found;
    out.good = good;
    out.by_structure = true;
}

// Puts a track's sectors into the image and reports what could not be
// read: the whole track on one line when nothing of it was found, else
// each sector that failed.
void place_track(SectorImage& image, int track, const TrackReading& reading, const char* path) {
    const GcrTrack& decoded = reading.track;
    uint8_t* out = image.bytes.data() + static_cast<size_t>(track) * dos33_track_size;
    std::memcpy(out, decoded.sectors, dos33_track_size);
    if (reading.by_structure) ++image.tracks_by_structure;
    const bool nothing = std::all_of(std::begin(decoded.states), std::end(decoded.states),
                                     [](GcrSectorState s) { return s == GcrSectorState::missing; });
    if (nothing) {
        std::printf("track %02X: no sectors found '%s'\n", track, path);
        return;
    }
    for (int sector = 0; sector < gcr_sector_count; ++sector) {
        if (decoded.states[sector] != GcrSectorState::good) {
            std::printf("track/sector (%02X/%02X): %s '%s'\n", track, sector,
                        describe_sector_state(decoded.states[sector]), path);
        }
    }
}

// After the tracks' own lines: one line when any track's marks were not
// the standard ones.
void report_found_marks(const SectorImage& image, const char* path) {
    if (image.tracks_by_structure == 0) return;
    std::printf("sector fields found by their structure on %d track%s '%s'\n", image.tracks_by_structure,
                image.tracks_by_structure == 1 ? "" : "s", path);
}

void report_absent_track(int track, const char* path) {
    std::printf("track %02X is not in the image '%s'\n", track, path);
}

// Nibble tracks of 6,656 bytes each, one after another.
int unpack_nib(std::span<const uint8_t> data, const char* path, SectorImage& image) {
    const int tracks = static_cast<int>(data.size() / nib_track_size);
    if (data.size() % nib_track_size != 0 || tracks < standard_tracks || tracks > nibble_max_tracks) {
        std::printf("nibble data of %u bytes is not 35 to 40 tracks of 6656 '%s'\n",
                    static_cast<unsigned>(data.size()), path);
        return -1;
    }
    if (make_sector_image(image, tracks) != 0) return -1;
    // The track, then its start again: enough for a sector cut by its end.
    std::array<uint8_t, nib_track_size + nib_wrap_size> loop;
    TrackReading reading;
    for (int track = 0; track < tracks; ++track) {
        const uint8_t* nibbles = data.data() + static_cast<size_t>(track) * nib_track_size;
        // A track without the first nibble of an address prologue nor that
        // of an address field's track number (a blank or unformatted one)
        // has no sectors, and needs no copy to tell.
        if (std::memchr(nibbles, gcr_address_prologue[0], nib_track_size) == nullptr &&
            std::memchr(nibbles, (track >> 1) | 0xAA, nib_track_size) == nullptr) {
            read_track({}, track, reading);
        } else {
            std::copy_n(nibbles, nib_track_size, loop.begin());
            std::copy_n(nibbles, nib_wrap_size, loop.begin() + nib_track_size);
            read_track(loop, track, reading);
        }
        place_track(image, track, reading, path);
    }
    report_found_marks(image, path);
    return 0;
}

int unpack_two_img(std::span<const uint8_t> bytes, const char* path, SectorImage& image, SectorOrder& order) {
    if (bytes.size() < two_img_old_header_size) {
        std::printf("2MG header cut short (%u bytes) '%s'\n", static_cast<unsigned>(bytes.size()), path);
        return -1;
    }
    const uint32_t format = get_le32(bytes.data() + 0x0C);
    const uint32_t blocks = get_le32(bytes.data() + 0x14);
    const uint32_t offset = get_le32(bytes.data() + 0x18);
    uint32_t length = get_le32(bytes.data() + 0x1C);
    if (format > two_img_nibbles) {
        std::printf("2MG image format %u is unknown '%s'\n", static_cast<unsigned>(format), path);
        return -1;
    }
    // Some writers leave the data length 0; the block count (ProDOS order)
    // or the rest of the file stands for it.
    if (length == 0) {
        const uint64_t rest = offset <= bytes.size() ? bytes.size() - offset : 0;
        length = static_cast<uint32_t>(format == two_img_prodos && blocks != 0
                                           ? std::min<uint64_t>(uint64_t{blocks} * woz_block_size, UINT32_MAX)
                                           : rest);
    }
    if (uint64_t{offset} + length > bytes.size()) {
        std::printf("2MG data (offset %u, length %u) lies outside the file (%u bytes) '%s'\n",
                    static_cast<unsigned>(offset), static_cast<unsigned>(length),
                    static_cast<unsigned>(bytes.size()), path);
        return -1;
    }
    const std::span<const uint8_t> data = bytes.subspan(offset, length);
    if (format == two_img_nibbles) {
        order = SectorOrder::dos;
        return unpack_nib(data, path, image);
    }
    if (!image.bytes.resize(data.size())) {
        std::printf("memory exhaust!\n");
        return -1;
    }
    if (!data.empty()) std::memcpy(image.bytes.data(), data.data(), data.size());
    image.tracks = static_cast<int>(data.size() / dos33_track_size);
    order = format == two_img_dos ? SectorOrder::dos : SectorOrder::prodos;
    return 0;
}

struct WozChunks {
    std::span<const uint8_t> info, tmap, trks;
    size_t trks_offset = 0;
};

int find_woz_chunks(std::span<const uint8_t> bytes, const char* path, WozChunks& chunks) {
    size_t at = woz_header_size;
    while (at + 8 <= bytes.size()) {
        const uint8_t* id = bytes.data() + at;
        const uint64_t size = get_le32(id + 4);
        const bool needed = std::memcmp(id, "INFO", 4) == 0 || std::memcmp(id, "TMAP", 4) == 0 ||
                            std::memcmp(id, "TRKS", 4) == 0;
        if (size > bytes.size() - at - 8) {
            if (!needed) break;  // a damaged trailer (META, WRIT) does not matter
            std::printf("WOZ chunk '%.4s' runs past the end of the file '%s'\n", reinterpret_cast<const char*>(id),
                        path);
            return -1;
        }
        const std::span<const uint8_t> body = bytes.subspan(at + 8, static_cast<size_t>(size));
        if (std::memcmp(id, "INFO", 4) == 0 && chunks.info.empty()) chunks.info = body;
        if (std::memcmp(id, "TMAP", 4) == 0 && chunks.tmap.empty()) chunks.tmap = body;
        if (std::memcmp(id, "TRKS", 4) == 0 && chunks.trks.empty()) {
            chunks.trks = body;
            chunks.trks_offset = at + 8;
        }
        at += 8 + static_cast<size_t>(size);
    }
    const char* missing = chunks.info.size() < woz_info_minimum ? "INFO"
                          : chunks.tmap.size() < tmap_size      ? "TMAP"
                          : chunks.trks.empty()                 ? "TRKS"
                                                                : nullptr;
    if (missing != nullptr) {
        std::printf("WOZ chunk '%s' missing or too short '%s'\n", missing, path);
        return -1;
    }
    if (chunks.info[1] != woz_disk_525) {
        std::printf("WOZ disk type %u is not a 5.25-inch disk '%s'\n", static_cast<unsigned>(chunks.info[1]), path);
        return -1;
    }
    return 0;
}

// The bits of the track at TMAP index `index`: false when they lie outside
// the file.
bool find_woz_track(std::span<const uint8_t> bytes, const WozChunks& chunks, bool woz2, uint8_t index,
                    std::span<const uint8_t>& bits, uint32_t& bit_count) {
    if (!woz2) {
        const uint64_t start = uint64_t{index} * woz1_track_size;
        if (start + woz1_track_size > chunks.trks.size()) return false;
        const std::span<const uint8_t> track = chunks.trks.subspan(static_cast<size_t>(start), woz1_track_size);
        bits = track.first(woz1_bits_size);
        bit_count = static_cast<uint32_t>(get_le16(track.data() + woz1_bits_size + 2));
        return true;
    }
    const uint64_t entry = uint64_t{index} * woz2_entry_size;
    if (entry + woz2_entry_size > chunks.trks.size()) return false;
    const uint8_t* fields = chunks.trks.data() + entry;
    const uint64_t start = static_cast<uint64_t>(get_le16(fields)) * woz_block_size;
    const uint64_t size = static_cast<uint64_t>(get_le16(fields + 2)) * woz_block_size;
    if (start + size > bytes.size()) return false;
    bits = bytes.subspan(static_cast<size_t>(start), static_cast<size_t>(size));
    bit_count = get_le32(fields + 4);
    return true;
}

// The quarter-track positions read for a track beside 4 x track, in the
// order they are tried.
constexpr int quarter_track_offsets[] = {1, -1, 2, -2};

// Reads the track stored at TMAP index `index` as track `track`: 1, 0 when
// its bits lie outside the file (`reading` then holds no sector), -1 after
// "memory exhaust!".
int read_woz_track(std::span<const uint8_t> bytes, const WozChunks& chunks, bool woz2, uint8_t index, int track,
                   Buffer<uint8_t>& nibbles, TrackReading& reading) {
    std::span<const uint8_t> bits;
    uint32_t bit_count = 0;
    if (!find_woz_track(bytes, chunks, woz2, index, bits, bit_count)) {
        read_track({}, track, reading);
        return 0;
    }
    if (!latch_nibbles(bits, bit_count, nibbles)) {
        std::printf("memory exhaust!\n");
        return -1;
    }
    read_track(nibbles, track, reading);
    return 1;
}

int unpack_woz(std::span<const uint8_t> bytes, const char* path, bool woz2, SectorImage& image) {
    if (bytes.size() < woz_header_size) {
        std::printf("WOZ header cut short '%s'\n", path);
        return -1;
    }
    const uint32_t stored = get_le32(bytes.data() + 8);
    const uint32_t computed = crc32_of(bytes.subspan(woz_header_size));
    if (stored != 0 && stored != computed) {
        std::printf("WOZ CRC32 %08X does not match the data's %08X '%s'\n", static_cast<unsigned>(stored),
                    static_cast<unsigned>(computed), path);
        return -1;
    }
    WozChunks chunks;
    if (find_woz_chunks(bytes, path, chunks) != 0) return -1;

    int tracks = standard_tracks;
    for (int track = standard_tracks; track < nibble_max_tracks; ++track) {
        if (chunks.tmap[static_cast<size_t>(4 * track)] != woz_absent) tracks = track + 1;
    }
    if (make_sector_image(image, tracks) != 0) return -1;
    Buffer<uint8_t> nibbles;
    TrackReading reading, other;
    for (int track = 0; track < tracks; ++track) {
        const uint8_t index = chunks.tmap[static_cast<size_t>(4 * track)];
        enum class Found { absent, outside, read } found = Found::absent;
        reading.good = 0;
        if (index != woz_absent) {
            const int read = read_woz_track(bytes, chunks, woz2, index, track, nibbles, reading);
            if (read < 0) return -1;
            found = read == 0 ? Found::outside : Found::read;
        }
        // Where not one sector was read at 4 x track, the track may have
        // been written beside it: the quarter and half tracks round it are
        // read as this track, and the first that gives sectors is taken.
        uint8_t previous = index;
        for (const int offset : quarter_track_offsets) {
            if (reading.good > 0) break;
            const int quarter = 4 * track + offset;
            if (quarter < 0 || quarter >= tmap_size) continue;
            const uint8_t beside = chunks.tmap[static_cast<size_t>(quarter)];
            if (beside == woz_absent || beside == index || beside == previous) continue;
            previous = beside;
            if (read_woz_track(bytes, chunks, woz2, beside, track, nibbles, other) < 0) return -1;
            if (other.good > 0) {
                std::swap(reading, other);
                found = Found::read;
            }
        }
        switch (found) {
        case Found::absent:
            report_absent_track(track, path);
            break;
        case Found::outside:
            std::printf("track %02X lies outside the file '%s'\n", track, path);
            break;
        case Found::read:
            place_track(image, track, reading, path);
            break;
        }
    }
    report_found_marks(image, path);
    return 0;
}

// ---- the readers ------------------------------------------------------------

bool identify_two_img(std::span<const uint8_t> bytes) { return starts_with(bytes, "2IMG", 4); }
bool identify_woz1(std::span<const uint8_t> bytes) { return starts_with(bytes, "WOZ1\xFF\n\r\n", 8); }
bool identify_woz2(std::span<const uint8_t> bytes) { return starts_with(bytes, "WOZ2\xFF\n\r\n", 8); }
// No header: the size of 35 to 40 nibble tracks.
bool identify_nib(std::span<const uint8_t> bytes) {
    return bytes.size() % nib_track_size == 0 && bytes.size() >= size_t{standard_tracks} * nib_track_size &&
           bytes.size() <= size_t{nibble_max_tracks} * nib_track_size;
}
// Whatever no other form claims.
bool identify_plain(std::span<const uint8_t>) { return true; }

// Each load turns `bytes` into the sectors in place and sets `order`, or
// returns -1 after a message naming `path`, the bytes left as they were.
using LoadImage = int(PageBuffer& bytes, PageBuffer& spare, const char* path, SectorOrder& order);

// Runs `unpack` into a sector image in `spare`'s memory (cleared first)
// and, when it succeeds, takes its sectors for the file's bytes, which
// `spare` then holds. Nibble images are in DOS 3.3 order.
template <class Unpack>
int load_sectors(PageBuffer& bytes, PageBuffer& spare, SectorOrder& order, Unpack unpack) {
    SectorImage image{std::move(spare), 0};
    order = SectorOrder::dos;
    const int result = unpack(image);
    if (result == 0) std::swap(bytes, image.bytes);
    spare = std::move(image.bytes);
    return result;
}

int load_two_img(PageBuffer& bytes, PageBuffer& spare, const char* path, SectorOrder& order) {
    return load_sectors(bytes, spare, order,
                        [&](SectorImage& image) { return unpack_two_img(bytes, path, image, order); });
}

int load_woz1(PageBuffer& bytes, PageBuffer& spare, const char* path, SectorOrder& order) {
    return load_sectors(bytes, spare, order, [&](SectorImage& image) { return unpack_woz(bytes, path, false, image); });
}

int load_woz2(PageBuffer& bytes, PageBuffer& spare, const char* path, SectorOrder& order) {
    return load_sectors(bytes, spare, order, [&](SectorImage& image) { return unpack_woz(bytes, path, true, image); });
}

int load_nib(PageBuffer& bytes, PageBuffer& spare, const char* path, SectorOrder& order) {
    return load_sectors(bytes, spare, order, [&](SectorImage& image) { return unpack_nib(bytes, path, image); });
}

// The sectors as they are, in the order the user names or the catalog
// reveals.
int load_plain(PageBuffer&, PageBuffer&, const char*, SectorOrder& order) {
    order = SectorOrder::detect;
    return 0;
}

// The forms in the order they are tried: those with a signature, then the
// nibble image known by its size, then plain sectors.
constexpr std::array<DiskReader<DiskForm, LoadImage>, 5> image_readers = {{
    {DiskForm::two_img, identify_two_img, load_two_img},
    {DiskForm::woz1, identify_woz1, load_woz1},
    {DiskForm::woz2, identify_woz2, load_woz2},
    {DiskForm::nib, identify_nib, load_nib},
    {DiskForm::plain, identify_plain, load_plain},
}};

}  // namespace

uint32_t crc32_of(std::span<const uint8_t> bytes) {
    uLong crc = crc32(0L, Z_NULL, 0);
    while (!bytes.empty()) {
        const size_t part = std::min<size_t>(bytes.size(), 1u << 30);
        crc = crc32(crc, bytes.data(), static_cast<uInt>(part));
        bytes = bytes.subspan(part);
    }
    return static_cast<uint32_t>(crc);
}

DiskForm identify_disk_image(std::span<const uint8_t> bytes) {
    return find_disk_reader(image_readers, bytes)->form;
}

const char* disk_form_name(DiskForm form) {
    switch (form) {
    case DiskForm::two_img:
        return "2MG";
    case DiskForm::nib:
        return "NIB";
    case DiskForm::woz1:
        return "WOZ 1";
    case DiskForm::woz2:
        return "WOZ 2";
    case DiskForm::plain:
        break;
    }
    return "plain";
}

int unpack_disk_image(PageBuffer& bytes, PageBuffer& spare, const char* path, DiskForm& form, SectorOrder& order) {
    const DiskReader<DiskForm, LoadImage>* reader = find_disk_reader(image_readers, bytes);
    form = reader->form;
    order = SectorOrder::detect;
    return reader->load(bytes, spare, path, order) == 0 ? 0 : -1;
}

}  // namespace apple2
