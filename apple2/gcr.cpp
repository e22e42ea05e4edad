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

// Finds the sectors of `track` whose fields begin with `marks`' prologues.
// An address field that names another track or a sector above 15, or
// fails its checksum, is not passed over whole: the next prologue is
// looked for from the byte after this one's first.
inline void decode_track(std::span<const uint8_t> nibbles, int track, const GcrMarks& marks, GcrTrack& out) {
    out = GcrTrack{};
    for (size_t at = 0; at + address_field_size <= nibbles.size(); ++at) {
        // memchr: most of a track is sync and data, and the C library's
        // search skips it many bytes at a time.
        const void* found = std::memchr(nibbles.data() + at, marks.address_prologue[0], nibbles.size() - at);
        if (found == nullptr) break;
        at = static_cast<size_t>(static_cast<const uint8_t*>(found) - nibbles.data());
        if (at + address_field_size > nibbles.size()) break;
        if (!matches(nibbles, at, marks.address_prologue)) continue;
        const uint8_t* field = nibbles.data() + at + 3;
        const uint8_t volume = decode_44(field);
        const uint8_t field_track = decode_44(field + 2);
        const uint8_t physical = decode_44(field + 4);
        const uint8_t checksum = decode_44(field + 6);
        if (field_track != track || physical >= gcr_sector_count) continue;
        const int logical = gcr_dos_of_physical[physical];
        GcrSectorState& state = out.states[logical];
        if (state == GcrSectorState::good) continue;
        if ((volume ^ field_track ^ physical) != checksum) {
            state = std::max(state, GcrSectorState::address_checksum);
            continue;
        }
        size_t data = at + address_field_size;
        const size_t window_end = std::min(nibbles.size(), data + marks.data_window);
        while (data < window_end && !matches(nibbles, data, marks.data_prologue) &&
               !matches(nibbles, data, marks.address_prologue)) {
            ++data;
        }
        if (!matches(nibbles, data, marks.data_prologue) || data + data_field_size > nibbles.size()) {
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

// ---- marks found from the fields' structure ----------------------------------

// The different prologues counted on one track, of each kind: a track
// holds 16 sectors, and all but a few fields stand behind the same three.
constexpr size_t max_prologues = 64;
// How far behind the end of an address field its data field's prologue may
// start when the marks are found: room for an epilogue and a long gap 2.
constexpr uint32_t found_data_window = 160;

// Bytes other than sync that may stand between an address field and its
// data field's prologue: an epilogue and a few left by a write splice.
// Another address field (prologue and eight bytes) has more.
constexpr size_t max_gap_marks = 8;

// A byte of a 4-and-4 pair: its odd bits (7, 5, 3, 1) all set.
constexpr bool is_44_byte(uint8_t byte) { return (byte & 0xAA) == 0xAA; }

// The first nibble (of the volume pair) of the first address field of
// `track` from `from` on found by its structure, with room for a prologue
// before it; the stream's size for none.
size_t find_address_field(std::span<const uint8_t> nibbles, int track, size_t from) {
    // The track pair is the one part known beforehand: searched for first.
    const uint8_t track_high = static_cast<uint8_t>((track >> 1) | 0xAA);
    const uint8_t track_low = static_cast<uint8_t>(track | 0xAA);
    for (size_t at = std::max<size_t>(from + 2, 3 + 2); at + 6 <= nibbles.size(); ++at) {
        const void* found = std::memchr(nibbles.data() + at, track_high, nibbles.size() - at);
        if (found == nullptr) break;
        at = static_cast<size_t>(static_cast<const uint8_t*>(found) - nibbles.data());
        if (at + 6 > nibbles.size()) break;
        if (nibbles[at + 1] != track_low) continue;
        const uint8_t* field = nibbles.data() + at - 2;
        if (!std::all_of(field, field + 8, is_44_byte)) continue;
        const uint8_t volume = decode_44(field);
        const uint8_t physical = decode_44(field + 4);
        const uint8_t checksum = decode_44(field + 6);
        if (volume == 0 || volume == 0xFF || physical >= gcr_sector_count ||
            (volume ^ track ^ physical) != checksum) {
            continue;
        }
        return at - 2;
    }
    return nibbles.size();
}

struct Prologue {
    uint8_t bytes[3];
    int votes;
};

// The prologues seen before the fields of one kind on a track, with how
// many fields each stood before.
struct PrologueVotes {
    Prologue prologues[max_prologues];
    size_t count = 0;
};

void vote(PrologueVotes& votes, const uint8_t* bytes) {
    for (size_t i = 0; i < votes.count; ++i) {
        if (std::equal(bytes, bytes + 3, votes.prologues[i].bytes)) {
            ++votes.prologues[i].votes;
            return;
        }
    }
    if (votes.count == max_prologues) return;
    Prologue& added = votes.prologues[votes.count++];
    std::copy_n(bytes, 3, added.bytes);
    added.votes = 1;
}

// The prologue with the most votes (the first seen of equals), null for
// none. Three sync bytes are no prologue: the fields could not be told
// from the gaps.
const Prologue* most_voted(const PrologueVotes& votes) {
    const Prologue* best = nullptr;
    for (size_t i = 0; i < votes.count; ++i) {
        const Prologue& prologue = votes.prologues[i];
        const bool sync = prologue.bytes[0] == 0xFF && prologue.bytes[1] == 0xFF && prologue.bytes[2] == 0xFF;
        if (!sync && (best == nullptr || prologue.votes > best->votes)) best = &prologue;
    }
    return best;
}

// Looks for data fields whose prologue starts from `from` on to
// found_data_window nibbles later, behind nothing but sync bytes and at
// most max_gap_marks others (an epilogue, a write splice), and which end by
// `to`: 343 nibbles of
// the 6-and-2 code whose values, XORed together, give 0 (each value is
// written XOR the one before and the last is their checksum). Votes for
// the three nibbles before each start, once for each different three;
// false when there is none. Besides the real start, a few more may pass
// (a sector of zeros passes from every second sync byte behind it on):
// each field votes for its real prologue, but not all for the same false
// one.
bool vote_data_prologues(std::span<const uint8_t> nibbles, size_t from, size_t to, PrologueVotes& votes) {
    constexpr size_t length = gcr_data_nibbles + 1;
    to = std::min(to, nibbles.size());
    size_t start = from + 3;
    if (start + length > to) return false;
    // The window's XOR and its count of nibbles outside the code, slid one
    // nibble at a time.
    unsigned sum = 0, outside = 0;
    for (size_t i = start; i < start + length; ++i) {
        const uint8_t value = gcr_62_values[nibbles[i]];
        if (value == not_in_code) ++outside;
        else sum ^= value;
    }
    PrologueVotes field;
    const size_t last = std::min(from + 3 + found_data_window, to - length);
    size_t marks = 0;  // bytes other than sync before the prologue
    for (;; ++start) {
        if (outside == 0 && sum == 0) vote(field, nibbles.data() + start - 3);
        if (start == last) break;
        if (nibbles[start - 3] != 0xFF && ++marks > max_gap_marks) break;
        const uint8_t gone = gcr_62_values[nibbles[start]];
        const uint8_t added = gcr_62_values[nibbles[start + length]];
        if (gone == not_in_code) --outside;
        else sum ^= gone;
        if (added == not_in_code) ++outside;
        else sum ^= added;
    }
    for (size_t i = 0; i < field.count; ++i) vote(votes, field.prologues[i].bytes);
    return field.count > 0;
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
    decode_track(nibbles, track, gcr_standard_marks, out);
}

void decode_gcr_track(std::span<const uint8_t> nibbles, int track, const GcrMarks& marks, GcrTrack& out) {
    decode_track(nibbles, track, marks, out);
}

bool find_gcr_marks(std::span<const uint8_t> nibbles, int track, GcrMarks& marks) {
    PrologueVotes address_votes, data_votes;
    // Each field's data field lies behind it and ends before the next
    // one's prologue, so a field is weighed once the next is found.
    size_t field = find_address_field(nibbles, track, 0);
    while (field < nibbles.size()) {
        const size_t next = find_address_field(nibbles, track, field + 8);
        const size_t end = next < nibbles.size() ? next - 3 : nibbles.size();
        if (vote_data_prologues(nibbles, field + 8, end, data_votes)) vote(address_votes, nibbles.data() + field - 3);
        field = next;
    }
    const Prologue* address = most_voted(address_votes);
    const Prologue* data = most_voted(data_votes);
    if (address == nullptr || data == nullptr) return false;
    std::copy_n(address->bytes, 3, marks.address_prologue);
    std::copy_n(data->bytes, 3, marks.data_prologue);
    marks.data_window = found_data_window;
    return true;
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
