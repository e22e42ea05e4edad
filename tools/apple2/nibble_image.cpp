#include "nibble_image.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "base/little_endian.h"
#include "disk_image.h"
#include "gcr.h"

namespace apple2 {

namespace {

constexpr int track_count = 35;
constexpr int gap1 = 40;
constexpr uint8_t volume_number = 254;

template <class T>
bool contains(const std::vector<T>& list, const T& item) {
    return std::find(list.begin(), list.end(), item) != list.end();
}

// A track's bits: sync bytes as ten bits, the others as eight.
std::vector<uint8_t> track_bits(const NibbleTrack& track, uint32_t& bit_count) {
    std::vector<uint8_t> bits;
    bit_count = 0;
    auto put_bit = [&](int bit) {
        if (bit_count % 8 == 0) bits.push_back(0);
        if (bit) bits.back() = static_cast<uint8_t>(bits.back() | (0x80 >> (bit_count % 8)));
        ++bit_count;
    };
    for (size_t i = 0; i < track.nibbles.size(); ++i) {
        for (int b = 7; b >= 0; --b) put_bit((track.nibbles[i] >> b) & 1);
        if (track.sync[i]) {
            put_bit(0);
            put_bit(0);
        }
    }
    return bits;
}

void put_chunk_header(std::vector<uint8_t>& out, size_t at, const char* id, uint32_t size) {
    std::memcpy(out.data() + at, id, 4);
    put_le32(out.data() + at + 4, size);
}

}  // namespace

NibbleTrack make_nibble_track(const uint8_t* sectors, int track, uint8_t volume, const NibbleFaults& faults,
                              const NibbleLayout& layout) {
    NibbleTrack out;
    auto put = [&](uint8_t byte, bool sync = false) {
        out.nibbles.push_back(byte);
        out.sync.push_back(sync);
    };
    auto put_sync = [&](int count) {
        for (int i = 0; i < count; ++i) put(0xFF, true);
    };
    put_sync(gap1);
    if (contains(faults.missing_tracks, track)) return out;
    for (int physical = 0; physical < gcr_sector_count; ++physical) {
        int logical = 0;
        while (gcr_physical_of_dos[logical] != physical) ++logical;
        if (contains(faults.missing_sectors, std::make_pair(track, logical))) {
            put_sync(3 + 8 + 3 + layout.gap2 + 3 + gcr_data_nibbles + 1 + 3 + layout.gap3);
            continue;
        }
        for (uint8_t byte : layout.address_prologue) put(byte);
        const uint8_t fields[4] = {volume, static_cast<uint8_t>(track), static_cast<uint8_t>(physical),
                                   static_cast<uint8_t>(volume ^ track ^ physical)};
        for (uint8_t field : fields) {
            uint8_t pair[2];
            encode_44(field, pair);
            put(pair[0]);
            put(pair[1]);
        }
        if (layout.epilogues) {
            for (uint8_t byte : gcr_epilogue) put(byte);
        }
        put_sync(layout.gap2);
        for (uint8_t byte : layout.data_prologue) put(byte);
        uint8_t data[gcr_data_nibbles + 1];
        encode_62(sectors + logical * gcr_sector_size, data);
        if (contains(faults.bad_data_checksums, std::make_pair(track, logical))) {
            // Another valid disk byte: the field still decodes, its sum fails.
            data[gcr_data_nibbles] = data[gcr_data_nibbles] == gcr_62_code[0] ? gcr_62_code[1] : gcr_62_code[0];
        }
        for (uint8_t byte : data) put(byte);
        if (layout.epilogues) {
            for (uint8_t byte : gcr_epilogue) put(byte);
        }
        put_sync(layout.gap3);
    }
    return out;
}

std::vector<uint8_t> build_nib_image(const std::vector<uint8_t>& dsk, const NibbleFaults& faults,
                                     const NibbleLayout& layout) {
    std::vector<uint8_t> out(static_cast<size_t>(track_count) * nib_track_size, 0xFF);
    for (int track = 0; track < track_count; ++track) {
        const NibbleTrack nibbles =
            make_nibble_track(dsk.data() + track * dos33_track_size, track, volume_number, faults, layout);
        if (nibbles.nibbles.size() > nib_track_size) return {};  // the gaps are too long for a NIB track
        std::copy(nibbles.nibbles.begin(), nibbles.nibbles.end(), out.begin() + track * nib_track_size);
    }
    return out;
}

std::vector<uint8_t> build_woz_image(const std::vector<uint8_t>& dsk, int version, const NibbleFaults& faults,
                                     const NibbleLayout& layout) {
    constexpr size_t info_at = 12, tmap_at = 80, trks_at = 248, first_block = 3;
    std::vector<uint8_t> out(trks_at + 8, 0);
    std::memcpy(out.data(), version == 1 ? "WOZ1\xFF\n\r\n" : "WOZ2\xFF\n\r\n", 8);

    put_chunk_header(out, info_at, "INFO", 60);
    out[info_at + 8] = static_cast<uint8_t>(version);
    out[info_at + 9] = 1;  // 5.25-inch
    std::memset(out.data() + info_at + 13, ' ', 32);
    std::memcpy(out.data() + info_at + 13, "u2 tests", 8);
    if (version >= 2) {
        out[info_at + 45] = 1;   // one side
        out[info_at + 46] = 1;   // 16-sector boot
        out[info_at + 47] = 32;  // 4 microseconds a bit
    }

    put_chunk_header(out, tmap_at, "TMAP", 160);
    std::memset(out.data() + tmap_at + 8, 0xFF, 160);
    std::vector<std::vector<uint8_t>> bits(track_count);
    std::vector<uint32_t> bit_counts(track_count);
    int stored = 0;
    std::vector<int> index_of(track_count, -1);
    for (int track = 0; track < track_count; ++track) {
        if (contains(faults.missing_tracks, track)) continue;
        const NibbleTrack nibbles =
            make_nibble_track(dsk.data() + track * dos33_track_size, track, volume_number, faults, layout);
        bits[static_cast<size_t>(stored)] = track_bits(nibbles, bit_counts[static_cast<size_t>(stored)]);
        if (version == 1 && bits[static_cast<size_t>(stored)].size() > woz1_bits_size) return {};  // no room
        index_of[static_cast<size_t>(track)] = stored++;
    }
    for (int track = 0; track < track_count; ++track) {
        const int index = index_of[static_cast<size_t>(track)];
        if (index < 0) continue;
        // The quarter tracks beside a track read it too.
        for (int quarter = std::max(0, 4 * track - 1); quarter <= 4 * track + 1; ++quarter) {
            out[tmap_at + 8 + static_cast<size_t>(quarter)] = static_cast<uint8_t>(index);
        }
    }
    // A shifted track leaves its own place empty and is found only at the
    // quarter track it was moved to.
    for (const auto& [track, shift] : layout.quarter_shifts) {
        const int index = index_of[static_cast<size_t>(track)];
        if (index < 0 || 4 * track + shift < 0 || 4 * track + shift >= 160) continue;
        for (int quarter = std::max(0, 4 * track - 1); quarter <= 4 * track + 1; ++quarter) {
            if (out[tmap_at + 8 + static_cast<size_t>(quarter)] == index) out[tmap_at + 8 + static_cast<size_t>(quarter)] = 0xFF;
        }
        out[tmap_at + 8 + static_cast<size_t>(4 * track + shift)] = static_cast<uint8_t>(index);
    }

    if (version == 1) {
        out.resize(trks_at + 8 + static_cast<size_t>(stored) * woz1_track_size, 0);
        put_chunk_header(out, trks_at, "TRKS", static_cast<uint32_t>(stored * woz1_track_size));
        for (int i = 0; i < stored; ++i) {
            const size_t at = trks_at + 8 + static_cast<size_t>(i) * woz1_track_size;
            std::copy(bits[static_cast<size_t>(i)].begin(), bits[static_cast<size_t>(i)].end(), out.begin() + at);
            put_le16(out.data() + at + woz1_bits_size, static_cast<uint32_t>(bits[static_cast<size_t>(i)].size()));
            put_le16(out.data() + at + woz1_bits_size + 2, bit_counts[static_cast<size_t>(i)]);
            put_le16(out.data() + at + woz1_bits_size + 4, 0xFFFF);  // no splice point
        }
    } else {
        out.resize(first_block * woz_block_size, 0);
        uint32_t largest = 0;
        size_t block = first_block;
        for (int i = 0; i < stored; ++i) {
            const std::vector<uint8_t>& track = bits[static_cast<size_t>(i)];
            const uint32_t blocks = static_cast<uint32_t>((track.size() + woz_block_size - 1) / woz_block_size);
            largest = std::max(largest, blocks);
            const size_t entry = trks_at + 8 + static_cast<size_t>(i) * 8;
            put_le16(out.data() + entry, static_cast<uint32_t>(block));
            put_le16(out.data() + entry + 2, blocks);
            put_le32(out.data() + entry + 4, bit_counts[static_cast<size_t>(i)]);
            out.resize((block + blocks) * woz_block_size, 0);
            std::copy(track.begin(), track.end(), out.begin() + static_cast<std::ptrdiff_t>(block * woz_block_size));
            block += blocks;
        }
        put_chunk_header(out, trks_at, "TRKS", static_cast<uint32_t>(out.size() - trks_at - 8));
        put_le16(out.data() + info_at + 8 + 44, largest);
    }
    put_le32(out.data() + 8, crc32_of(std::span<const uint8_t>(out).subspan(12)));
    return out;
}

NibbleLayout protected_layout() {
    NibbleLayout layout;
    const uint8_t address[3] = {0xD4, 0xAA, 0xB7};
    const uint8_t data[3] = {0xD4, 0xAA, 0xB2};
    std::copy_n(address, 3, layout.address_prologue);
    std::copy_n(data, 3, layout.data_prologue);
    layout.epilogues = false;
    layout.gap2 = 34;
    layout.gap3 = 8;
    layout.quarter_shifts = {{17, 2}, {3, -1}};
    return layout;
}

std::vector<uint8_t> build_two_img(const std::vector<uint8_t>& data, uint32_t format) {
    std::vector<uint8_t> out(two_img_header_size, 0);
    std::memcpy(out.data(), "2IMGU2TS", 8);
    put_le16(out.data() + 8, two_img_header_size);
    put_le16(out.data() + 10, 1);
    put_le32(out.data() + 12, format);
    put_le32(out.data() + 20, format == 1 ? static_cast<uint32_t>(data.size() / 512) : 0);
    put_le32(out.data() + 24, two_img_header_size);
    put_le32(out.data() + 28, static_cast<uint32_t>(data.size()));
    out.resize(two_img_header_size + data.size());
    if (!data.empty()) std::memcpy(out.data() + two_img_header_size, data.data(), data.size());
    return out;
}

}  // namespace apple2
