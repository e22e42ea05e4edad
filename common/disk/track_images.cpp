/*
 * Turns ImageDisk and Teledisk floppy images into a flat disk in two stages. A decoder walks the
 * track headers and appends one TrackSector per ID field to the TrackImage, while the sector bytes
 * go one after another into its shared data buffer and are found again by offset. lay_out_sectors
 * then copies them into cylinder, head, sector order for a geometry the caller picks or takes from
 * find_geometry. The matching identify function has to accept the file before decode_td0 runs,
 * since that reads header bytes without testing the size. Failures come back as -1 with a one-line
 * reason in `why`, and may leave the image partly filled.
 */
#include "disk/track_images.h"

#include <cstring>

#include "base/format_line.h"
#include "base/little_endian.h"
#include "disk/lzhuf.h"

namespace track_image {

namespace {

using Bytes = std::span<const uint8_t>;

// Checked before a size code is used to claim data, which keeps 128 << code within 8,192.
constexpr int32_t largest_size_code = 6;  // 8,192 bytes

// False means the list could not grow; both decoders report that as exhausted memory.
bool add_sector(TrackImage& image, const TrackSector& sector) { return image.sectors.push_back(sector); }

// Room for `bytes` more of sector data; null, with `why` set, when the
// image would decode to more than any floppy holds.
uint8_t* claim_data(TrackImage& image, size_t bytes, std::string& why) {
    // The first claim sizes the buffer to its full 4 MiB and later claims leave it alone, so a
    // pointer handed out earlier is not moved by a later claim.
    if (image.data.empty() && !image.data.resize(most_sector_data)) {
        why = "memory exhausted!";
        return nullptr;
    }
    // Written as a subtraction because data_bytes never passes most_sector_data here, so nothing
    // can wrap, whatever `bytes` is.
    if (most_sector_data - image.data_bytes < bytes) {
        why = format_line("%s image: more than %zu MiB of sector data", image.form, most_sector_data >> 20);
        return nullptr;
    }
    // The claim is not given back if the caller fails afterwards; the whole decode fails with it.
    uint8_t* at = image.data.data() + image.data_bytes;
    image.data_bytes += bytes;
    return at;
}

// Folds two independent flags into one mark, so a deleted sector that also has a data error keeps
// both facts as mark_deleted_error.
uint8_t mark_of(bool deleted, bool data_error) {
    if (deleted) return data_error ? mark_deleted_error : mark_deleted;
    return data_error ? mark_data_error : mark_good;
}

// ---- ImageDisk --------------------------------------------------------------

constexpr uint8_t imd_comment_end = 0x1A;
constexpr uint8_t imd_largest_mode = 5;
constexpr uint8_t imd_cylinder_map = 0x80;
constexpr uint8_t imd_head_map = 0x40;
constexpr uint8_t imd_size_table = 0xFF;
constexpr uint8_t imd_largest_record = 8;

// The track being read: where it started, for the messages.
struct ImdTrack {
    // Offset of the track's header in the file, kept because the reading position has moved on by
    // the time a message is made.
    size_t at;
    uint8_t cylinder;
    uint8_t head;
};

// Returns -1 itself so that a caller can set the message and leave in one statement.
int imd_cut(const TrackImage& image, const ImdTrack& track, std::string& why) {
    why = format_line("%s image: the file ends inside the track at byte %zu (cylinder %u head %u)", image.form,
                      track.at, track.cylinder, track.head);
    return -1;
}

}  // namespace

// The default covers mark_good and also any byte that is no SectorMark value.
const char* describe_sector_mark(uint8_t mark) {
    switch (mark) {
    case mark_unavailable:
        return "unavailable in the image, read as zeros";
    case mark_data_error:
        return "data error";
    case mark_deleted:
        return "deleted data";
    case mark_deleted_error:
        return "deleted data with a data error";
    default:
        return "good";
    }
}

// The size is tested first, so a file shorter than four bytes is turned down before memcmp reads
// it.
bool identify_imd(Bytes file) { return file.size() >= 4 && std::memcmp(file.data(), "IMD ", 4) == 0; }

// Reads tracks one after another, each a 5-byte header, its maps, then one record per sector.
// Sectors are appended to what the image already holds, so it should be passed in fresh.
int decode_imd(Bytes file, TrackImage& image, std::string& why) {
    image.form = "IMD";
    const void* end_of_comment = std::memchr(file.data(), imd_comment_end, file.size());
    if (end_of_comment == nullptr) {
        why = "IMD image: the header's comment has no end (0x1A)";
        return -1;
    }
    // The first 0x1A ends the comment and the tracks begin on the byte after it. A file that stops
    // there decodes to an empty sector list.
    size_t at = static_cast<size_t>(static_cast<const uint8_t*>(end_of_comment) - file.data()) + 1;
    // IMD has no end mark for its tracks: the file must end exactly where a track does, and an end
    // anywhere else is reported as a cut.
    while (at < file.size()) {
        // Cylinder and head stay 0 until the header is known to be complete, so a cut inside the
        // header is reported with zeros.
        ImdTrack track{at, 0, 0};
        if (file.size() - at < 5) return imd_cut(image, track, why);
        const uint8_t mode = file[at];
        track.cylinder = file[at + 1];
        const uint8_t head_flags = file[at + 2];
        track.head = head_flags & 0x3F;
        const uint8_t count = file[at + 3];
        const uint8_t size_code = file[at + 4];
        // A track header has no signature, so values out of range are the only sign that the
        // reading has lost its place. A head byte of 0xC1 passes: head 1, with both maps present.
        if (mode > imd_largest_mode || track.head > 1 || (head_flags & 0x30) != 0) {
            why = format_line("%s image: the track at byte %zu has mode %u and head 0x%02X, not a track header",
                              image.form, at, mode, head_flags);
            return -1;
        }
        if (size_code > largest_size_code && size_code != imd_size_table) {
            why = format_line("%s image: cylinder %u head %u: sector size code %u", image.form, track.cylinder,
                              track.head, size_code);
            return -1;
        }
        at += 5;
        // The sector numbers, then the optional maps of the ID fields'
        // cylinders and heads and, for size code 0xFF, 16-bit sizes.
        const size_t maps = count * (1u + ((head_flags & imd_cylinder_map) ? 1u : 0u) +
                                     ((head_flags & imd_head_map) ? 1u : 0u) + (size_code == imd_size_table ? 2u : 0u));
        // With 9 sectors, a cylinder map and a size table, the maps take 9 * (1 + 1 + 0 + 2) = 36
        // bytes. Checking them all at once lets the pointers below be used without further tests.
        if (file.size() - at < maps) return imd_cut(image, track, why);
        const uint8_t* numbers = file.data() + at;
        const uint8_t* cylinders = (head_flags & imd_cylinder_map) ? numbers + count : nullptr;
        // The head map follows the cylinder map when there is one, otherwise it follows the sector
        // numbers directly.
        const uint8_t* heads = (head_flags & imd_head_map) ? numbers + count * (cylinders != nullptr ? 2 : 1) : nullptr;
        // The size table comes last, so it is found from the end: in the 36-byte example it starts
        // at 36 - 18 = 18, after the numbers and the cylinder map.
        const uint8_t* sizes = size_code == imd_size_table ? file.data() + at + maps - 2u * count : nullptr;
        at += maps;
        for (int k = 0; k < count; ++k) {
            // The mask keeps the shift in range when the code is 0xFF; the value it then gives is
            // replaced from the size table just below.
            int32_t bytes = 128 << (size_code & 7);
            uint8_t code = size_code;
            if (sizes != nullptr) {
                bytes = get_le16(sizes + 2 * k);
                code = 0;
                while (code < largest_size_code && (128 << code) < bytes) ++code;
                // The search stops at the first code whose size is large enough, so only exact
                // sizes pass: 512 gives code 2, while 500 also stops at code 2 and fails. 0 stops
                // at code 0 and 16,384 at code 6, and both fail too.
                if ((128 << code) != bytes) {
                    why = format_line("%s image: cylinder %u head %u: a sector of %d bytes", image.form,
                                      track.cylinder, track.head, bytes);
                    return -1;
                }
            }
            // Starts as a sector without data; a record of type 0 leaves it so, and the others
            // fill in the last three fields.
            TrackSector sector{cylinders != nullptr ? cylinders[k] : track.cylinder,
                               heads != nullptr ? heads[k] : track.head,
                               numbers[k],
                               code,
                               mark_unavailable,
                               0,
                               0};
            if (at >= file.size()) return imd_cut(image, track, why);
            // Each sector has this type byte, even one without data, for which nothing follows it.
            const uint8_t record = file[at++];
            if (record > imd_largest_record) {
                why = format_line("%s image: cylinder %u head %u sector %u: sector record type %u", image.form,
                                  track.cylinder, track.head, numbers[k], record);
                return -1;
            }
            if (record != 0) {
                // 1 normal, 3 deleted, 5 error, 7 both; the even ones the
                // same, compressed to one byte repeated.
                const bool compressed = record % 2 == 0;
                const size_t stored = compressed ? 1 : static_cast<size_t>(bytes);
                // Tested before data is claimed, so the copy or fill below cannot read past the
                // file.
                if (file.size() - at < stored) return imd_cut(image, track, why);
                uint8_t* data = claim_data(image, static_cast<size_t>(bytes), why);
                if (data == nullptr) return -1;
                if (compressed) std::memset(data, file[at], static_cast<size_t>(bytes));
                else std::memcpy(data, file.data() + at, stored);
                at += stored;
                // Types 3, 4, 7 and 8 are deleted, and 5 to 8 have an error. Type 6, for example,
                // is a compressed sector with a data error but no deleted mark.
                sector.mark = mark_of(record >= 3 && record <= 4 ? true : record >= 7, record >= 5);
                sector.bytes = bytes;
                // An offset is kept rather than the pointer; it fits 32 bits because the buffer is
                // limited to 4 MiB.
                sector.data_at = static_cast<uint32_t>(data - image.data.data());
            }
            if (!add_sector(image, sector)) {
                why = "memory exhausted!";
                return -1;
            }
        }
    }
    return 0;
}

// ---- Teledisk ---------------------------------------------------------------

namespace {

constexpr size_t td0_header_bytes = 12;
constexpr size_t td0_comment_header_bytes = 10;
constexpr uint8_t td0_comment_flag = 0x80;
// Stands where a track's sector count would be, so a track can hold at most 254 sectors.
constexpr uint8_t td0_end_of_tracks = 0xFF;
constexpr uint8_t td0_data_error = 0x02;
constexpr uint8_t td0_deleted = 0x04;
// Two bits, either of which is enough to mean that no data block follows the sector's header.
constexpr uint8_t td0_no_data = 0x30;  // not allocated by DOS, or no data field found
constexpr uint8_t td0_lzhuf_version = 20;  // "td" images of older versions use LZW

// The sector data in a TD0 image: method 0 the bytes themselves, 1 a
// count and a 2-byte pattern repeated, 2 a run of blocks, each literal
// (0, count, bytes) or repeated (n, count, 2^n bytes repeated count times).
// Returns the bytes written, at most `room`, or -1 when a block runs past
// the stored data.
int64_t expand_td0_sector(uint8_t method, Bytes stored, uint8_t* out, size_t room) {
    // A result above `room` tells the caller there was too much data; nothing is written past
    // `room` in that case. A result below it is a sector that came out short, which the caller
    // also refuses.
    size_t made = 0;
    switch (method) {
    case 0:
        if (stored.size() > room) return static_cast<int64_t>(stored.size());
        std::memcpy(out, stored.data(), stored.size());
        return static_cast<int64_t>(stored.size());
    case 1: {
        // The count takes two bytes and the pattern two, so any other length is damage.
        if (stored.size() != 4) return -1;
        // The count is of patterns, not bytes: 256 means 512 bytes.
        const size_t bytes = 2 * static_cast<size_t>(get_le16(stored.data()));
        if (bytes > room) return static_cast<int64_t>(bytes);
        for (size_t k = 0; k < bytes; k += 2) {
            out[k] = stored[2];
            out[k + 1] = stored[3];
        }
        return static_cast<int64_t>(bytes);
    }
    // Reached only for method 2, as the caller has already refused larger numbers.
    default: {
        size_t at = 0;
        while (at < stored.size()) {
            if (stored.size() - at < 2) return -1;
            const uint8_t kind = stored[at];
            const size_t count = stored[at + 1];
            at += 2;
            if (kind == 0) {
                if (stored.size() - at < count) return -1;
                // `made` never exceeds `room`, so the subtraction cannot wrap. room + 1 stands for
                // "too much", without the true total being known.
                if (room - made < count) return static_cast<int64_t>(room + 1);
                std::memcpy(out + made, stored.data() + at, count);
                at += count;
                made += count;
                continue;
            }
            // Caps the pattern at 256 bytes and keeps the shift below small.
            if (kind > 8) return -1;
            const size_t pattern = size_t{1} << kind;
            if (stored.size() - at < pattern) return -1;
            // Dividing the space left gives the number of whole patterns that fit: with 512 bytes
            // of room, 500 made and a 4-byte pattern, 12 / 4 allows a count of up to 3.
            if ((room - made) / pattern < count) return static_cast<int64_t>(room + 1);
            for (size_t k = 0; k < count; ++k, made += pattern) std::memcpy(out + made, stored.data() + at, pattern);
            // The pattern is stored once however often it is repeated, so the input moves on by
            // one pattern, even for a count of 0.
            at += pattern;
        }
        return static_cast<int64_t>(made);
    }
    }
}

// Where the tracks' data lies: the file after its header, or what that
// decompresses to (offsets in messages are the file's, or the decompressed
// data's).
struct Td0Body {
    // A view only: the file or the decompression buffer behind it must outlive the reading of the
    // tracks.
    Bytes bytes;
    bool decompressed;
};

// The track being read, for the messages; `at` is where its header is.
struct Td0Track {
    size_t at;
    bool started;  // false: between tracks
    uint8_t cylinder;
    uint8_t head;
};

int td0_cut(const TrackImage& image, const Td0Body& body, const Td0Track& track, std::string& why) {
    const char* what = body.decompressed ? "the decompressed data end" : "the file ends";
    // Plain images are read from just after the 12-byte header, so that much is added back to give
    // an offset in the file.
    const size_t at = track.at + (body.decompressed ? 0 : td0_header_bytes);
    if (track.started)
        why = format_line("%s image: %s inside the track at byte %zu (cylinder %u head %u)", image.form, what, at,
                          track.cylinder, track.head);
    else
        why = format_line("%s image: %s at byte %zu, before the end of the tracks", image.form, what, at);
    return -1;
}

// The tracks of a TD0 image after its header.
int read_td0_tracks(const Td0Body& where, bool comment, TrackImage& image, std::string& why) {
    const Bytes body = where.bytes;
    size_t at = 0;
    Td0Track track{0, false, 0, 0};
    if (comment) {
        if (body.size() < td0_comment_header_bytes) return td0_cut(image, where, track, why);
        // The length at bytes 2-3 excludes this 10-byte header: a length of 40 puts the first
        // track at 50. A length past the end is caught by the first test in the loop.
        at = td0_comment_header_bytes + get_le16(body.data() + 2);
    }
    for (;;) {
        track = {at, false, 0, 0};
        if (at >= body.size()) return td0_cut(image, where, track, why);
        const uint8_t count = body[at];
        // Tested before the full header is asked for, because the end mark may be the last byte of
        // the data.
        if (count == td0_end_of_tracks) return 0;
        if (body.size() - at < 4) return td0_cut(image, where, track, why);
        track = {at, true, body[at + 1], static_cast<uint8_t>(body[at + 2] & 0x7F)};  // bit 7: FM
        if (track.head > 1) {
            why = format_line("%s image: the track at byte %zu%s (cylinder %u) has head 0x%02X, not a track header",
                              image.form, at + (where.decompressed ? 0 : td0_header_bytes),
                              where.decompressed ? " of the decompressed data" : "", track.cylinder, body[at + 2]);
            return -1;
        }
        at += 4;
        for (int k = 0; k < count; ++k) {
            if (body.size() - at < 6) return td0_cut(image, where, track, why);
            const uint8_t* id = body.data() + at;
            const uint8_t flags = id[4];
            // The ID comes from the sector's own header and may differ from the track's cylinder
            // and head, which serve the messages here.
            TrackSector sector{id[0], id[1], id[2], id[3], mark_unavailable, 0, 0};
            at += 6;
            // Such a sector has no block length or data, so the next sector header follows at
            // once. It is still listed, so that its ID is known to the layout.
            if ((flags & td0_no_data) != 0) {
                if (!add_sector(image, sector)) {
                    why = "memory exhausted!";
                    return -1;
                }
                continue;
            }
            if (sector.size_code > largest_size_code) {
                why = format_line("%s image: cylinder %u head %u sector %u: sector size code %u", image.form,
                                  sector.cylinder, sector.head, sector.sector, sector.size_code);
                return -1;
            }
            if (body.size() - at < 3) return td0_cut(image, where, track, why);
            const size_t block = get_le16(body.data() + at);
            const uint8_t method = body[at + 2];
            // The block length counts the method byte but not its own two bytes. Refusing 0 keeps
            // block - 1 below from wrapping.
            if (block < 1 || body.size() - at - 2 < block) return td0_cut(image, where, track, why);
            if (method > 2) {
                why = format_line("%s image: cylinder %u head %u sector %u: data method %u", image.form,
                                  sector.cylinder, sector.head, sector.sector, method);
                return -1;
            }
            const int32_t bytes = 128 << sector.size_code;
            uint8_t* data = claim_data(image, static_cast<size_t>(bytes), why);
            if (data == nullptr) return -1;
            const int64_t made =
                expand_td0_sector(method, body.subspan(at + 3, block - 1), data, static_cast<size_t>(bytes));
            // The data must fill the sector exactly. For 512 bytes stored as they are, the block
            // length is 513: 512 go to the expansion, and the position then moves on by 515.
            if (made != bytes) {
                if (made < 0)
                    why = format_line("%s image: cylinder %u head %u sector %u: its data blocks run past their %zu "
                                      "bytes",
                                      image.form, sector.cylinder, sector.head, sector.sector, block - 1);
                else if (made > bytes)
                    why = format_line("%s image: cylinder %u head %u sector %u: more data than the %d bytes of its "
                                      "size code",
                                      image.form, sector.cylinder, sector.head, sector.sector, bytes);
                else
                    why = format_line("%s image: cylinder %u head %u sector %u: %lld bytes of data, its size code "
                                      "says %d",
                                      image.form, sector.cylinder, sector.head, sector.sector,
                                      static_cast<long long>(made), bytes);
                return -1;
            }
            at += 2 + block;
            sector.mark = mark_of((flags & td0_deleted) != 0, (flags & td0_data_error) != 0);
            sector.bytes = bytes;
            sector.data_at = static_cast<uint32_t>(data - image.data.data());
            if (!add_sector(image, sector)) {
                why = "memory exhausted!";
                return -1;
            }
        }
    }
}

}  // namespace

// Works from the highest bit down, folding in 0xA097 whenever a 1 is shifted out. The single byte
// 0x01 becomes 0x0100, reaches 0x8000 after seven shifts and ends as 0xA097; no bytes at all give
// 0.
uint16_t td0_crc(Bytes bytes) {
    uint16_t crc = 0;
    for (uint8_t byte : bytes) {
        crc = static_cast<uint16_t>(crc ^ (byte << 8));
        for (int bit = 0; bit < 8; ++bit)
            crc = static_cast<uint16_t>((crc & 0x8000) != 0 ? (crc << 1) ^ 0xA097 : crc << 1);
    }
    return crc;
}

bool identify_td0(Bytes file) {
    if (file.size() < td0_header_bytes) return false;
    const bool plain = file[0] == 'T' && file[1] == 'D';
    const bool compressed = file[0] == 't' && file[1] == 'd';
    // The CRC covers the first 10 bytes and is stored, low byte first, in the last two of the
    // header.
    return (plain || compressed) && td0_crc(file.first(10)) == get_le16(file.data() + 10);
}

int decode_td0(Bytes file, TrackImage& image, std::string& why) {
    const bool compressed = file[0] == 't';
    image.form = compressed ? "TD0 (advanced compression)" : "TD0";
    // Volumes count from 0 in the header and from 1 in the message, so a byte of 1 is reported as
    // volume 2.
    if (file[2] != 0) {
        why = format_line("%s image: volume %u of a set split over several files", image.form, file[2] + 1u);
        return -1;
    }
    const bool comment = (file[7] & td0_comment_flag) != 0;
    // The header is never compressed, even in a "td" file; decompression starts right after it.
    const Bytes rest = file.subspan(td0_header_bytes);
    if (!compressed) return read_td0_tracks({rest, false}, comment, image, why);
    // The version is held in tenths, so 15 is shown as 1.5.
    if (file[4] < td0_lzhuf_version) {
        why = format_line("%s image: version %u.%u compresses with LZW, not read here", image.form, file[4] / 10u,
                          file[4] % 10u);
        return -1;
    }
    Buffer<uint8_t> body;
    // 5 MiB: the limit on sector data plus a quarter for headers and the comment. The buffer's
    // size is also the limit at which expand_lzhuf gives up.
    if (!body.resize(most_sector_data + most_sector_data / 4)) {
        why = "memory exhausted!";
        return -1;
    }
    const int64_t made = lzhuf::expand_lzhuf(rest, body);
    if (made < 0) {
        why = format_line("%s image: decompresses to more than %zu MiB", image.form, body.size() >> 20);
        return -1;
    }
    // The body lives only until this returns, which is enough because the sector data is copied
    // into the image's own buffer.
    return read_td0_tracks({Bytes(body.data(), static_cast<size_t>(made)), true}, comment, image, why);
}

// ---- disk order -------------------------------------------------------------

DiskGeometry find_geometry(const TrackImage& image) {
    // An empty sector list leaves all four at 0.
    DiskGeometry geometry{0, 0, 0, 0};
    for (const TrackSector& sector : image.sectors) {
        if (sector.cylinder >= geometry.cylinders) geometry.cylinders = sector.cylinder + 1;
        if (sector.head >= geometry.heads) geometry.heads = sector.head + 1;
        // Only the first track decides the sectors per track and their size, so tracks elsewhere
        // with a different layout do not change them.
        if (sector.cylinder != 0 || sector.head != 0) continue;
        if (sector.sector > geometry.sectors_per_track) geometry.sectors_per_track = sector.sector;
        // The first sector 1 found sets the size, in line with lay_out_sectors, where the first of
        // two equal IDs counts.
        if (sector.sector == 1 && geometry.bytes_per_sector == 0) geometry.bytes_per_sector = 128 << sector.size_code;
    }
    return geometry;
}

// Works in two passes: the first notes which listed sector belongs in each place, the second
// checks and copies them in disk order, so the order inside the image does not matter.
int lay_out_sectors(const TrackImage& image, const DiskGeometry& geometry, PageBuffer& disk, Buffer<uint8_t>& marks,
                    std::string& why, PageArena* arena) {
    const int32_t per_cylinder = geometry.heads * geometry.sectors_per_track;
    const size_t total = static_cast<size_t>(geometry.cylinders) * static_cast<size_t>(per_cylinder);
    // Each place: 1 + the index of its sector in the list, 0 while none.
    Buffer<uint32_t> found;
    if (!found.resize(total)) {
        why = "memory exhausted!";
        return -1;
    }
    bool any_mark = false;
    for (size_t i = 0; i < image.sectors.size(); ++i) {
        const TrackSector& sector = image.sectors[i];
        // Sectors outside the chosen geometry are passed over without an error, so extra tracks or
        // odd sector numbers do no harm. Sector 0 has to be excluded because places are counted
        // from sector 1.
        if (sector.cylinder >= geometry.cylinders || sector.head >= geometry.heads || sector.sector < 1 ||
            sector.sector > geometry.sectors_per_track)
            continue;
        // With 2 heads and 9 sectors a track, cylinder 1 head 1 sector 3 goes to 1 * 18 + 1 * 9 +
        // 3 - 1 = 29.
        uint32_t& place = found[static_cast<size_t>(sector.cylinder * per_cylinder +
                                                    sector.head * geometry.sectors_per_track + sector.sector - 1)];
        if (place != 0) continue;
        place = static_cast<uint32_t>(i + 1);
        // Reached only by sectors that take a place, so the mark of a duplicate or an outside
        // sector does not cause `marks` to be filled.
        any_mark = any_mark || sector.mark != mark_good;
    }
    const size_t bps = static_cast<size_t>(geometry.bytes_per_sector);
    // Sectors without data are not written below, so the zeros they read as have to come from this
    // fresh sizing.
    if (!disk.resize(0) || !disk.resize(total * bps, arena) || (any_mark && !marks.resize(total))) {
        why = "memory exhausted!";
        return -1;
    }
    for (size_t s = 0; s < total; ++s) {
        // Undoes the place calculation for the messages: 29 / 18 is cylinder 1, 29 / 9 = 3 is odd
        // and so head 1, and 29 % 9 + 1 is sector 3. With a total of 0 the loop does not run, so
        // no zero divisor is reached.
        const int c = static_cast<int>(s / static_cast<size_t>(per_cylinder));
        const int h = static_cast<int>(s / static_cast<size_t>(geometry.sectors_per_track)) % geometry.heads;
        const int r = static_cast<int>(s % static_cast<size_t>(geometry.sectors_per_track)) + 1;
        if (found[s] == 0) {
            why = format_line("%s image: cylinder %d head %d sector %d is missing", image.form, c, h, r);
            return -1;
        }
        const TrackSector& sector = image.sectors[found[s] - 1];
        // The size code is compared, not `bytes`, because an unavailable sector stores 0 bytes yet
        // must still fill a whole place.
        const int32_t coded = 128 << sector.size_code;
        if (coded != geometry.bytes_per_sector) {
            why = format_line("%s image: cylinder %d head %d sector %d holds %d bytes, %d expected", image.form, c, h,
                              r, coded, geometry.bytes_per_sector);
            return -1;
        }
        // Where data is stored, its length is the size just checked, so copying `bps` bytes stays
        // within the sector's own data.
        if (sector.bytes > 0) std::memcpy(disk.data() + s * bps, image.data.data() + sector.data_at, bps);
        if (any_mark) marks[s] = sector.mark;
    }
    return 0;
}

}  // namespace track_image
