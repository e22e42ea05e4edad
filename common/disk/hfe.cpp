#include "disk/hfe.h"

#include <algorithm>
#include <array>
#include <cstring>

#include "base/format_line.h"
#include "base/little_endian.h"

namespace hfe {

namespace {

constexpr size_t header_bytes = 512;
constexpr size_t block_bytes = 512;
constexpr size_t side_block_bytes = 256;
constexpr uint8_t encoding_fm = 2;
constexpr uint8_t encoding_emu_fm = 3;

// v3 opcodes: a byte-aligned byte whose first four cells (its low bits) are
// all flux changes, which MFM never records; the high bits name the code.
constexpr uint8_t opcode_mask = 0x0F;
constexpr uint8_t opcode_nop = 0x0;
constexpr uint8_t opcode_index = 0x8;
constexpr uint8_t opcode_bitrate = 0x4;  // one operand byte
constexpr uint8_t opcode_skip = 0xC;     // one operand byte: bits to skip in the next byte
constexpr uint8_t opcode_random = 0x2;   // a weak byte: read as no flux changes

// The 16 cells of A1 with its fourth clock missing: only sync marks have it.
constexpr uint32_t mfm_sync = 0x4489;
constexpr uint8_t mark_id = 0xFE;
constexpr uint8_t mark_data = 0xFB;
constexpr uint8_t mark_deleted = 0xF8;
constexpr size_t cells_per_byte = 16;
// The data mark belongs to the ID before it when it comes within this many
// bytes of its CRC (the gap is 22 bytes and a sync's 12 in the standard
// format; controllers give up after some 43).
constexpr size_t id_to_data_bytes = 64;
constexpr uint8_t largest_size_code = 6;  // 8,192 bytes, as the other forms allow

// CRC-CCITT as floppy controllers compute it: polynomial 0x1021, MSB
// first, preset to 0xFFFF, over the sync bytes, the mark and the field.
constexpr std::array<uint16_t, 256> crc_table = [] {
    std::array<uint16_t, 256> table{};
    for (uint32_t byte = 0; byte < 256; ++byte) {
        uint32_t crc = byte << 8;
        for (int bit = 0; bit < 8; ++bit) crc = (crc & 0x8000) ? (crc << 1) ^ 0x1021 : crc << 1;
        table[byte] = static_cast<uint16_t>(crc);
    }
    return table;
}();

uint16_t crc_update(uint16_t crc, uint8_t byte) {
    return static_cast<uint16_t>((crc << 8) ^ crc_table[((crc >> 8) ^ byte) & 0xFF]);
}

// The CRC after the three A1 sync bytes and the mark.
uint16_t crc_after_mark(uint8_t mark) {
    uint16_t crc = 0xFFFF;
    for (int k = 0; k < 3; ++k) crc = crc_update(crc, 0xA1);
    return crc_update(crc, mark);
}

// One cell a byte, 1 for a flux change, in the order they pass the head.
using Cells = Buffer<uint8_t>;

// The 16 cells from `at` as a number, first cell highest.
uint32_t raw_cells(const Cells& cells, size_t at) {
    uint32_t value = 0;
    for (size_t k = 0; k < cells_per_byte; ++k) value = value << 1 | cells[at + k];
    return value;
}

// The data byte of the 16 cells from `at`: clock, data, clock, data, ...
uint8_t data_byte(const Cells& cells, size_t at) {
    uint32_t value = 0;
    for (size_t k = 1; k < cells_per_byte; k += 2) value = value << 1 | cells[at + k];
    return static_cast<uint8_t>(value);
}

// Where byte `k` of a side lies: each 512-byte block of a track holds 256
// bytes of side 0, then 256 of side 1.
size_t side_byte_offset(size_t start, int side, size_t k) {
    return start + (k / side_block_bytes) * block_bytes + static_cast<size_t>(side) * side_block_bytes +
           k % side_block_bytes;
}

// Turns one side's bytes into cells, following the v3 opcodes when `v3`.
// The cells are followed by the track's cells again, so that a field the
// track's end cuts can be read to its end. Returns the cells of one turn.
size_t make_cells(std::span<const uint8_t> file, size_t start, size_t side_bytes, int side, bool v3, Cells& cells,
                  bool& memory) {
    memory = true;
    if (!cells.resize(0) || !cells.resize(side_bytes * 8 * 2)) {
        memory = false;
        return 0;
    }
    size_t count = 0;
    auto put_bits = [&](uint8_t byte, int first) {
        for (int bit = first; bit < 8; ++bit) cells[count++] = static_cast<uint8_t>(byte >> bit & 1);
    };
    for (size_t k = 0; k < side_bytes; ++k) {
        const uint8_t byte = file[side_byte_offset(start, side, k)];
        if (!v3 || (byte & opcode_mask) != opcode_mask) {
            put_bits(byte, 0);
            continue;
        }
        const uint8_t code = byte >> 4;
        if (code == opcode_nop || code == opcode_index) continue;
        if (code == opcode_bitrate) {
            ++k;  // the rate changes the cells' length, not their order
            continue;
        }
        if (code == opcode_skip) {
            if (k + 2 >= side_bytes) break;
            // The operand is stored like the cells, first bit lowest.
            const uint8_t operand = file[side_byte_offset(start, side, k + 1)];
            int skipped = 0;
            for (int bit = 0; bit < 8; ++bit) skipped = skipped << 1 | (operand >> bit & 1);
            put_bits(file[side_byte_offset(start, side, k + 2)], skipped & 7);
            k += 2;
            continue;
        }
        if (code == opcode_random) {
            put_bits(0, 0);
            continue;
        }
        put_bits(byte, 0);  // not an opcode: cells as they are
    }
    const size_t turn = count;
    std::copy_n(cells.begin(), turn, cells.begin() + static_cast<std::ptrdiff_t>(turn));
    return turn;
}

// Sector data as it is found, grown by doubling up to the most any image
// may decode to.
struct Collector {
    track_image::TrackImage& found;

    // Null when memory runs out or the data would pass the limit (`over`).
    uint8_t* take(size_t bytes, bool& over) {
        over = track_image::most_sector_data - found.data_bytes < bytes;
        if (over) return nullptr;
        const size_t used = found.data_bytes;
        if (used + bytes > found.data.size()) {
            const size_t grown =
                std::min(std::max({found.data.size() * 2, used + bytes, size_t{1} << 16}), track_image::most_sector_data);
            if (!found.data.resize(grown)) return nullptr;
        }
        found.data_bytes = used + bytes;
        return found.data.data() + used;
    }
};

// Finds the ID and data fields of one side's cells; the fields must start
// in the first turn. Returns false, with `why` set, when memory runs out or
// the image holds more sector data than any floppy.
bool decode_side(const Cells& cells, size_t turn, Collector& collector, std::string& why) {
    using track_image::TrackSector;
    const size_t total = 2 * turn;
    bool has_id = false;
    TrackSector id{};
    size_t id_end = 0;
    auto add = [&](const TrackSector& sector) {
        if (collector.found.sectors.push_back(sector)) return true;
        why = "memory exhausted!";
        return false;
    };
    // An ID whose data field never came: unavailable, no data.
    auto add_without_data = [&] {
        id.mark = track_image::mark_unavailable;
        id.bytes = 0;
        id.data_at = 0;
        return add(id);
    };
    uint32_t window = 0;
    for (size_t i = 0; i < turn; ++i) {
        window = (window << 1 | cells[i]) & 0xFFFF;
        if (window != mfm_sync) continue;
        size_t at = i + 1;
        while (at + cells_per_byte <= total && raw_cells(cells, at) == mfm_sync) at += cells_per_byte;
        if (at + cells_per_byte > total) break;
        const uint8_t mark = data_byte(cells, at);
        at += cells_per_byte;
        uint16_t crc = crc_after_mark(mark);
        if (mark == mark_id) {
            if (at + 6 * cells_per_byte > total) break;
            uint8_t field[6];
            for (uint8_t& byte : field) {
                byte = data_byte(cells, at);
                at += cells_per_byte;
            }
            for (int k = 0; k < 4; ++k) crc = crc_update(crc, field[k]);
            if (crc != (field[4] << 8 | field[5])) continue;  // an ID whose CRC fails names nothing
            if (has_id && !add_without_data()) return false;
            // A size code past the largest sector any floppy holds names
            // nothing a program reads.
            has_id = field[3] <= largest_size_code;
            id = TrackSector{field[0], field[1], field[2], field[3], track_image::mark_good, 0, 0};
            id_end = at;
            i = at - 1;
            window = 0;
            continue;
        }
        if ((mark != mark_data && mark != mark_deleted) || !has_id || at - id_end > id_to_data_bytes * cells_per_byte)
            continue;
        has_id = false;
        const size_t bytes = size_t{128} << id.size_code;
        if (at + (bytes + 2) * cells_per_byte > total) {
            if (!add_without_data()) return false;
            continue;
        }
        bool over = false;
        uint8_t* data = collector.take(bytes, over);
        if (data == nullptr) {
            why = over ? format_line("%s image: more than %zu MiB of sector data", collector.found.form,
                                     track_image::most_sector_data >> 20)
                       : "memory exhausted!";
            return false;
        }
        for (size_t k = 0; k < bytes; ++k, at += cells_per_byte) {
            data[k] = data_byte(cells, at);
            crc = crc_update(crc, data[k]);
        }
        const uint16_t stored = static_cast<uint16_t>(data_byte(cells, at) << 8 | data_byte(cells, at + cells_per_byte));
        at += 2 * cells_per_byte;
        id.data_at = static_cast<uint32_t>(data - collector.found.data.data());
        id.bytes = static_cast<int32_t>(bytes);
        const bool data_error = crc != stored;
        if (mark == mark_deleted)
            id.mark = data_error ? track_image::mark_deleted_error : track_image::mark_deleted;
        else
            id.mark = data_error ? track_image::mark_data_error : track_image::mark_good;
        if (!add(id)) return false;
        i = at - 1;
        window = 0;
    }
    if (has_id && !add_without_data()) return false;
    return true;
}

}  // namespace

bool identify_hfe(std::span<const uint8_t> file) {
    if (file.size() < header_bytes || file[8] != 0) return false;
    return std::memcmp(file.data(), "HXCPICFE", 8) == 0 || std::memcmp(file.data(), "HXCHFEV3", 8) == 0;
}

int decode_hfe(std::span<const uint8_t> file, track_image::TrackImage& found, std::string& why) {
    const bool v3 = std::memcmp(file.data(), "HXCHFEV3", 8) == 0;
    const char* form = v3 ? "HFE v3" : "HFE";
    found.form = form;
    found.sectors.clear();
    found.data.clear();
    found.data_bytes = 0;
    const int tracks = file[9];
    const int sides = file[10];
    const uint8_t encoding = file[11];
    if (encoding == encoding_fm || encoding == encoding_emu_fm) {
        why = format_line("%s image: FM tracks (encoding %u), not MFM", form, encoding);
        return -1;
    }
    if (tracks == 0 || sides < 1 || sides > 2) {
        why = format_line("%s image: %d tracks of %d sides", form, tracks, sides);
        return -1;
    }
    const size_t list = static_cast<size_t>(get_le16(file.data() + 18)) * block_bytes;
    if (list < header_bytes || list > file.size() || (file.size() - list) / 4 < static_cast<size_t>(tracks)) {
        why = format_line("%s image: its track list lies outside the file", form);
        return -1;
    }
    Collector collector{found};
    Cells cells;
    for (int track = 0; track < tracks; ++track) {
        const size_t start = static_cast<size_t>(get_le16(file.data() + list + 4 * track)) * block_bytes;
        const size_t side_bytes = static_cast<size_t>(get_le16(file.data() + list + 4 * track + 2)) / 2;
        if (start == 0 || side_bytes == 0) continue;  // not recorded
        // The last byte of the last side must lie in the file.
        if (start > file.size() || side_byte_offset(start, sides - 1, side_bytes - 1) >= file.size()) {
            why = format_line("%s image: track %d lies past the end of the file", form, track);
            return -1;
        }
        for (int side = 0; side < sides; ++side) {
            bool memory = true;
            const size_t turn = make_cells(file, start, side_bytes, side, v3, cells, memory);
            if (!memory) {
                why = "memory exhausted!";
                return -1;
            }
            if (!decode_side(cells, turn, collector, why)) return -1;
        }
    }
    return 0;
}

}  // namespace hfe
