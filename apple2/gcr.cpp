#include "gcr.h"

#include <algorithm>
#include <array>
#include <cstring>

namespace apple2 {

namespace {

constexpr uint8_t not_in_code = 0xFF;

// Disk byte -> 6-bit value, not_in_code for bytes outside the code.
constexpr std::array<uint8_t, 256> gcr_62_values = [] {
    std::array<uint8_t, 256> values{};
    values.fill(not_in_code);
    for (int i = 0; i < 64; ++i) values[gcr_62_code[i]] = static_cast<uint8_t>(i);
    return values;
}();

// Logical sector of each physical sector.
constexpr std::array<uint8_t, 16> gcr_dos_of_physical = [] {
    std::array<uint8_t, 16> logical{};
    for (int i = 0; i < 16; ++i) logical[gcr_physical_of_dos[i]] = static_cast<uint8_t>(i);
    return logical;
}();

// How far behind an address field its data field may start (gap 2 is
// five to ten sync bytes on a DOS 3.3 disk).
constexpr size_t data_field_window = 48;
// A sector with its gaps is some 400 disk bytes of 8 to 10 bits, so 8,192
// bits past the end hold whole any sector the end cuts.
constexpr uint64_t latch_wrap_bits = 8192;
constexpr size_t address_field_size = 3 + 8;
constexpr size_t data_field_size = 3 + gcr_data_nibbles + 1;

// The latch after one stored byte's eight bits, for each state the latch
// can be in between bytes (0 to 0x7F).
struct LatchStep {
    uint8_t latch;  // the state after the byte
    uint8_t out;    // the disk byte completed on the way, 0 for none
};

// The same for four bits (by state * 16 + the bits, the first the highest),
// from which the table below is made: two lookups an entry cost less while
// compiling than eight steps.
constexpr std::array<LatchStep, 128 * 16> latch_nibble_steps = [] {
    std::array<LatchStep, 128 * 16> table{};
    for (unsigned state = 0; state < 128; ++state) {
        for (unsigned nibble = 0; nibble < 16; ++nibble) {
            unsigned latch = state;
            LatchStep& step = table[state * 16 + nibble];
            for (int b = 3; b >= 0; --b) {
                latch = (latch << 1) | ((nibble >> b) & 1);
                if (latch & 0x80) {
                    step.out = static_cast<uint8_t>(latch);
                    latch = 0;
                }
            }
            step.latch = static_cast<uint8_t>(latch);
        }
    }
    return table;
}();

// At most one disk byte completes in eight bits: it needs eight bits from
// an empty latch, fewer only when the latch already holds some.
constexpr std::array<LatchStep, 128 * 256> latch_steps = [] {
    std::array<LatchStep, 128 * 256> table{};
    for (unsigned state = 0; state < 128; ++state) {
        for (unsigned byte = 0; byte < 256; ++byte) {
            const LatchStep high = latch_nibble_steps[state * 16 + (byte >> 4)];
            const LatchStep low = latch_nibble_steps[high.latch * 16u + (byte & 15u)];
            table[state * 256 + byte] = LatchStep{low.latch, high.out != 0 ? high.out : low.out};
        }
    }
    return table;
}();

// Shifts the first `count` bits of `bits` (count <= 8 * size) through the
// latch: whole bytes through the table, the rest one by one. Each nibble
// takes at least eight bits, so `out` has room for count / 8 + 1 more.
void shift_bits(std::span<const uint8_t> bits, uint64_t count, unsigned& latch, uint8_t* out, size_t& used) {
    const std::array<LatchStep, 128 * 256>& steps = latch_steps;
    const size_t whole = static_cast<size_t>(count / 8);
    for (size_t i = 0; i < whole; ++i) {
        const LatchStep step = steps[latch * 256 + bits[i]];
        if (step.out != 0) out[used++] = step.out;
        latch = step.latch;
    }
    for (unsigned b = 0; b < count % 8; ++b) {
        latch = (latch << 1) | ((bits[whole] >> (7 - b)) & 1);
        if (latch & 0x80) {
            out[used++] = static_cast<uint8_t>(latch);
            latch = 0;
        }
    }
}

uint8_t decode_44(const uint8_t* pair) { return static_cast<uint8_t>(((pair[0] << 1) | 1) & pair[1]); }

bool matches(std::span<const uint8_t> nibbles, size_t at, const uint8_t (&mark)[3]) {
    return at + 3 <= nibbles.size() && nibbles[at] == mark[0] && nibbles[at + 1] == mark[1] &&
           nibbles[at + 2] == mark[2];
}

// 343 disk bytes -> 256 bytes. False when a byte is outside the code or the
// checksum fails.
bool decode_62(const uint8_t* field, uint8_t out[gcr_sector_size]) {
    uint8_t values[gcr_data_nibbles];
    uint8_t previous = 0;
    for (int i = 0; i < gcr_data_nibbles; ++i) {
        const uint8_t value = gcr_62_values[field[i]];
        if (value == not_in_code) return false;
        previous = static_cast<uint8_t>(value ^ previous);
        values[i] = previous;
    }
    const uint8_t checksum = gcr_62_values[field[gcr_data_nibbles]];
    if (checksum == not_in_code || checksum != previous) return false;
    for (int i = 0; i < gcr_sector_size; ++i) {
        const int low = (values[i % 86] >> (2 * (i / 86))) & 3;
        out[i] = static_cast<uint8_t>((values[86 + i] << 2) | ((low & 1) << 1) | (low >> 1));
    }
    return true;
}

}  // namespace

bool latch_nibbles(std::span<const uint8_t> bits, uint32_t bit_count, Buffer<uint8_t>& nibbles) {
    nibbles.clear();
    const uint64_t count = std::min<uint64_t>(bit_count, static_cast<uint64_t>(bits.size()) * 8);
    if (count == 0) return true;
    const uint64_t wrap = std::min<uint64_t>(count, latch_wrap_bits);
    if (!nibbles.resize(static_cast<size_t>(count / 8 + 1 + wrap / 8 + 1))) return false;
    unsigned latch = 0;
    size_t used = 0;
    // Once round, then far enough again to finish a sector cut by the end.
    shift_bits(bits, count, latch, nibbles.data(), used);
    shift_bits(bits, wrap, latch, nibbles.data(), used);
    return nibbles.resize(used);
}

void decode_gcr_track(std::span<const uint8_t> nibbles, int track, GcrTrack& out) {
    out = GcrTrack{};
    for (size_t at = 0; at + address_field_size <= nibbles.size(); ++at) {
        // memchr: most of a track is sync and data, and the C library's
        // search skips it many bytes at a time.
        const void* found = std::memchr(nibbles.data() + at, gcr_address_prologue[0], nibbles.size() - at);
        if (found == nullptr) break;
        at = static_cast<size_t>(static_cast<const uint8_t*>(found) - nibbles.data());
        if (at + address_field_size > nibbles.size()) break;
        if (!matches(nibbles, at, gcr_address_prologue)) continue;
        const uint8_t* field = nibbles.data() + at + 3;
        const uint8_t volume = decode_44(field);
        const uint8_t field_track = decode_44(field + 2);
        const uint8_t physical = decode_44(field + 4);
        const uint8_t checksum = decode_44(field + 6);
        at += address_field_size - 1;
        if (field_track != track || physical >= gcr_sector_count) continue;
        const int logical = gcr_dos_of_physical[physical];
        GcrSectorState& state = out.states[logical];
        if (state == GcrSectorState::good) continue;
        if ((volume ^ field_track ^ physical) != checksum) {
            state = std::max(state, GcrSectorState::address_checksum);
            continue;
        }
        size_t data = at + 1;
        const size_t window_end = std::min(nibbles.size(), data + data_field_window);
        while (data < window_end && !matches(nibbles, data, gcr_data_prologue) &&
               !matches(nibbles, data, gcr_address_prologue)) {
            ++data;
        }
        if (!matches(nibbles, data, gcr_data_prologue) || data + data_field_size > nibbles.size()) {
            state = std::max(state, GcrSectorState::no_data_field);
            continue;
        }
        if (decode_62(nibbles.data() + data + 3, out.sectors[logical])) {
            state = GcrSectorState::good;
            at = data + data_field_size - 1;
        } else {
            std::memset(out.sectors[logical], 0, gcr_sector_size);
            state = std::max(state, GcrSectorState::data_checksum);
        }
    }
}

const char* describe_sector_state(GcrSectorState state) {
    switch (state) {
    case GcrSectorState::missing:
        return "no address field";
    case GcrSectorState::address_checksum:
        return "address field checksum error";
    case GcrSectorState::no_data_field:
        return "no data field";
    case GcrSectorState::data_checksum:
        return "data field checksum error";
    case GcrSectorState::good:
        break;
    }
    return "read";
}

void encode_44(uint8_t value, uint8_t out[2]) {
    out[0] = static_cast<uint8_t>((value >> 1) | 0xAA);
    out[1] = static_cast<uint8_t>(value | 0xAA);
}

void encode_62(const uint8_t* data, uint8_t out[gcr_data_nibbles + 1]) {
    uint8_t values[gcr_data_nibbles] = {};
    for (int i = 0; i < gcr_sector_size; ++i) {
        const int low = data[i] & 3;
        values[i % 86] = static_cast<uint8_t>(values[i % 86] | (((low & 1) << 1) | (low >> 1)) << (2 * (i / 86)));
        values[86 + i] = static_cast<uint8_t>(data[i] >> 2);
    }
    uint8_t previous = 0;
    for (int i = 0; i < gcr_data_nibbles; ++i) {
        out[i] = gcr_62_code[values[i] ^ previous];
        previous = values[i];
    }
    out[gcr_data_nibbles] = gcr_62_code[previous];
}

}  // namespace apple2
