#include "hfe_writer.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "base/little_endian.h"

namespace hfe {

namespace {

bool listed(const std::vector<Chs>& list, int c, int h, int r) {
    return std::any_of(list.begin(), list.end(),
                       [&](const Chs& x) { return x.cylinder == c && x.head == h && x.sector == r; });
}

uint16_t crc_ccitt(uint16_t crc, uint8_t byte) {
    crc ^= static_cast<uint16_t>(byte << 8);
    for (int bit = 0; bit < 8; ++bit) crc = static_cast<uint16_t>((crc & 0x8000) ? (crc << 1) ^ 0x1021 : crc << 1);
    return crc;
}

// One side's cells, written as MFM: a clock cell between two zero data
// bits, none otherwise.
struct MfmTrack {
    std::vector<uint8_t> cells;
    int last_bit = 0;

    void cell(int value) { cells.push_back(static_cast<uint8_t>(value)); }
    void byte(uint8_t value) {
        for (int bit = 7; bit >= 0; --bit) {
            const int data = value >> bit & 1;
            cell(last_bit == 0 && data == 0 ? 1 : 0);
            cell(data);
            last_bit = data;
        }
    }
    void bytes(uint8_t value, int count) {
        for (int k = 0; k < count; ++k) byte(value);
    }
    // A mark byte with a clock cell left out: A1 (0x4489) or C2 (0x5224).
    void raw(uint16_t pattern) {
        for (int bit = 15; bit >= 0; --bit) cell(pattern >> bit & 1);
        last_bit = pattern & 1;
    }
};

constexpr int gap4a = 80, gap1 = 50, gap2 = 22, sync_bytes = 12;

// The track of cylinder `c`, head `h`: `cells` long, the rest of the turn
// gap bytes.
MfmTrack write_track(std::span<const uint8_t> disk, const HfeGeometry& g, int c, int h, const HfeOptions& options,
                     size_t cells) {
    MfmTrack track;
    track.bytes(0x4E, gap4a);
    track.bytes(0x00, sync_bytes);
    for (int k = 0; k < 3; ++k) track.raw(0x5224);
    track.byte(0xFC);
    track.bytes(0x4E, gap1);
    int size_code = 0;
    while ((128 << size_code) < g.bytes_per_sector) ++size_code;
    const int gap3 = g.bytes_per_sector >= 1024 ? 116 : 84;
    for (int r = 1; r <= g.sectors_per_track; ++r) {
        if (listed(options.missing, c, h, r)) continue;
        track.bytes(0x00, sync_bytes);
        uint16_t crc = 0xFFFF;
        for (int k = 0; k < 3; ++k) {
            track.raw(0x4489);
            crc = crc_ccitt(crc, 0xA1);
        }
        const uint8_t id[] = {0xFE, static_cast<uint8_t>(c), static_cast<uint8_t>(h), static_cast<uint8_t>(r),
                              static_cast<uint8_t>(size_code)};
        for (uint8_t b : id) {
            track.byte(b);
            crc = crc_ccitt(crc, b);
        }
        track.byte(static_cast<uint8_t>(crc >> 8));
        track.byte(static_cast<uint8_t>(crc));
        track.bytes(0x4E, gap2);
        track.bytes(0x00, sync_bytes);
        crc = 0xFFFF;
        for (int k = 0; k < 3; ++k) {
            track.raw(0x4489);
            crc = crc_ccitt(crc, 0xA1);
        }
        const uint8_t mark = listed(options.deleted, c, h, r) ? 0xF8 : 0xFB;
        track.byte(mark);
        crc = crc_ccitt(crc, mark);
        const size_t at =
            ((static_cast<size_t>(c) * g.heads + h) * g.sectors_per_track + r - 1) * g.bytes_per_sector;
        for (int k = 0; k < g.bytes_per_sector; ++k) {
            track.byte(disk[at + k]);
            crc = crc_ccitt(crc, disk[at + k]);
        }
        if (listed(options.bad_data_crc, c, h, r)) crc ^= 0x0101;
        track.byte(static_cast<uint8_t>(crc >> 8));
        track.byte(static_cast<uint8_t>(crc));
        track.bytes(0x4E, gap3);
    }
    while (track.cells.size() < cells) track.byte(0x4E);
    track.cells.resize(cells);
    const size_t turn = options.rotate_cells % cells;
    std::rotate(track.cells.begin(), track.cells.begin() + static_cast<std::ptrdiff_t>(turn), track.cells.end());
    return track;
}

// v3's opcodes add 7 bytes a side: an index, a no-op, a rate change and its
// operand, a skip and its operand, and the byte the skipped bits push on.
constexpr size_t v3_extra_bytes = 7;
constexpr int skipped_bits = 3;

// The cells as HFE keeps them: eight a byte, the first in the lowest bit;
// with v3's opcodes, an index at the start, then in the first gap a no-op,
// a rate change and a skip over three bits that are no cells.
std::vector<uint8_t> side_bytes(const MfmTrack& track, bool v3, int kilobits_per_second) {
    std::vector<uint8_t> bytes;
    auto reversed = [](int value) {
        uint8_t operand = 0;
        for (int bit = 0; bit < 8; ++bit) operand |= static_cast<uint8_t>((value >> bit & 1) << (7 - bit));
        return operand;
    };
    if (v3) bytes.push_back(0x8F);  // index
    const std::vector<uint8_t>& cells = track.cells;
    size_t k = 0;
    while (k < cells.size()) {
        if (v3 && k == 8 * 40) {
            bytes.push_back(0x0F);  // no-op
            // The rate, and its operand: the cell's length in 36 MHz ticks,
            // stored first bit lowest like the cells.
            bytes.push_back(0x4F);
            bytes.push_back(reversed(72 * 250 / kilobits_per_second));
            // Skip three bits: junk, then the next five cells.
            bytes.push_back(0xCF);
            bytes.push_back(reversed(skipped_bits));
            uint8_t byte = 0b101;
            for (int bit = skipped_bits; bit < 8; ++bit) byte |= static_cast<uint8_t>(cells[k++] << bit);
            bytes.push_back(byte);
            continue;
        }
        uint8_t byte = 0;
        for (int bit = 0; bit < 8 && k < cells.size(); ++bit) byte |= static_cast<uint8_t>(cells[k++] << bit);
        bytes.push_back(byte);
    }
    return bytes;
}

}  // namespace

std::vector<uint8_t> make_hfe_image(std::span<const uint8_t> disk, const HfeGeometry& g, const HfeOptions& options) {
    const size_t cells = static_cast<size_t>(g.kilobits_per_second) * 1000 * 2 * 60 / g.rpm;
    const size_t side_length = cells / 8 + (options.v3 ? v3_extra_bytes : 0);
    const size_t blocks = (side_length + 255) / 256;
    const int tracks = options.double_step ? 2 * g.cylinders : g.cylinders;
    std::vector<uint8_t> file(1024 + blocks * 512 * tracks, 0xFF);
    uint8_t* header = file.data();
    std::memcpy(header, options.v3 ? "HXCHFEV3" : "HXCPICFE", 8);
    header[8] = 0;
    header[9] = static_cast<uint8_t>(tracks);
    header[10] = static_cast<uint8_t>(g.heads);
    header[11] = 0;  // IBM MFM
    put_le16(header + 12, static_cast<uint32_t>(g.kilobits_per_second));
    put_le16(header + 14, static_cast<uint32_t>(g.rpm));
    header[16] = g.kilobits_per_second >= 500 ? 1 : 0;  // IBM PC HD or DD
    header[17] = 1;
    put_le16(header + 18, 1);
    for (int t = 0; t < tracks; ++t) {
        const int c = options.double_step ? t / 2 : t;
        const size_t start = 1024 + static_cast<size_t>(t) * blocks * 512;
        put_le16(file.data() + 512 + 4 * t, static_cast<uint32_t>(start / 512));
        put_le16(file.data() + 512 + 4 * t + 2, static_cast<uint32_t>(side_length * 2));
        for (int h = 0; h < g.heads; ++h) {
            const std::vector<uint8_t> bytes = side_bytes(write_track(disk, g, c, h, options, cells / 8 * 8), options.v3,
                                                          g.kilobits_per_second);
            for (size_t k = 0; k < bytes.size(); ++k) file[start + (k / 256) * 512 + h * 256 + k % 256] = bytes[k];
        }
    }
    return file;
}

HfeGeometry pc_floppy_geometry(int kilobytes) {
    switch (kilobytes) {
    case 160: return {40, 1, 8, 512, 250, 300};
    case 180: return {40, 1, 9, 512, 250, 300};
    case 320: return {40, 2, 8, 512, 250, 300};
    case 360: return {40, 2, 9, 512, 250, 300};
    case 720: return {80, 2, 9, 512, 250, 300};
    case 1200: return {80, 2, 15, 512, 500, 360};
    case 1440: return {80, 2, 18, 512, 500, 300};
    default: std::abort();
    }
}

HfeGeometry pc98_disk_geometry(int kilobytes) {
    switch (kilobytes) {
    case 1232: return {77, 2, 8, 1024, 500, 360};
    case 720: return {80, 2, 9, 512, 250, 300};
    case 640: return {80, 2, 8, 512, 250, 300};
    default: std::abort();
    }
}

}  // namespace hfe
