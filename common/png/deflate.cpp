// The match finder, the block writer and the zlib frame.
#include "png/deflate.h"

#include <zlib.h>

#include <algorithm>
#include <cstring>

namespace {

constexpr size_t window = 32768;
constexpr size_t window_mask = window - 1;
constexpr size_t min_match = 3;
constexpr size_t max_match = 258;
constexpr size_t long_key = 16;   // bytes hashed for the long chain
constexpr size_t short_key = 4;   // and for the short one
constexpr int long_hash_bits = 14;
constexpr int short_hash_bits = 15;
// Distances of the last matches, tried after the chains: a run of tiles
// seen before goes on at the distance where it started.
constexpr int recent_distances = 8;
// Positions are kept as 32-bit numbers counted from a base that moves on
// every `segment` bytes; the chains start afresh there.
constexpr size_t segment = size_t{1} << 30;
// Symbols parsed before they are written as blocks (split_blocks below).
constexpr size_t block_symbols = size_t{1} << 16;

constexpr int literal_codes = 286;
constexpr int distance_codes = 30;
constexpr int length_codes = 19;
constexpr int end_of_block = 256;

// The length code (257-285) of match lengths 3-258, its extra bits and base.
struct CodeRange {
    uint16_t base;
    uint8_t extra;
};
constexpr CodeRange length_ranges[29] = {
    {3, 0},  {4, 0},  {5, 0},  {6, 0},   {7, 0},   {8, 0},   {9, 0},   {10, 0},  {11, 1},  {13, 1},
    {15, 1}, {17, 1}, {19, 2}, {23, 2},  {27, 2},  {31, 2},  {35, 3},  {43, 3},  {51, 3},  {59, 3},
    {67, 4}, {83, 4}, {99, 4}, {115, 4}, {131, 5}, {163, 5}, {195, 5}, {227, 5}, {258, 0}};
constexpr CodeRange distance_ranges[30] = {
    {1, 0},    {2, 0},    {3, 0},    {4, 0},     {5, 1},     {7, 1},     {9, 2},     {13, 2},
    {17, 3},   {25, 3},   {33, 4},   {49, 4},    {65, 5},    {97, 5},    {129, 6},   {193, 6},
    {257, 7},  {385, 7},  {513, 8},  {769, 8},   {1025, 9},  {1537, 9},  {2049, 10}, {3073, 10},
    {4097, 11}, {6145, 11}, {8193, 12}, {12289, 12}, {16385, 13}, {24577, 13}};
constexpr uint8_t length_order[length_codes] = {16, 17, 18, 0, 8, 7, 9, 6, 10, 5, 11, 4, 12, 3, 13, 2, 14, 1, 15};

struct CodeTables {
    uint8_t length_code[max_match + 1];  // by match length
    uint8_t distance_code_low[512];      // by distance - 1 below 512
    uint8_t distance_code_high[256];     // by (distance - 1) >> 7
};

constexpr CodeTables make_code_tables() {
    CodeTables t{};
    for (int code = 0; code < 29; ++code) {
        const int last = code + 1 < 29 ? length_ranges[code + 1].base - 1 : 258;
        for (int length = length_ranges[code].base; length <= last; ++length)
            t.length_code[length] = static_cast<uint8_t>(code);
    }
    t.length_code[258] = 28;
    for (int code = 0; code < 30; ++code) {
        const int first = distance_ranges[code].base - 1;
        const int last = code + 1 < 30 ? distance_ranges[code + 1].base - 2 : 32767;
        for (int d = first; d <= last; ++d) {
            if (d < 512) t.distance_code_low[d] = static_cast<uint8_t>(code);
            if ((d & 127) == 0 && d >= 512) t.distance_code_high[d >> 7] = static_cast<uint8_t>(code);
        }
    }
    return t;
}
constexpr CodeTables code_tables = make_code_tables();

int distance_code(uint32_t distance_minus_1) {
    return distance_minus_1 < 512 ? code_tables.distance_code_low[distance_minus_1]
                                  : code_tables.distance_code_high[distance_minus_1 >> 7];
}

uint64_t load64(const uint8_t* p) {
    uint64_t v;
    std::memcpy(&v, p, 8);
    return v;
}
uint32_t load32(const uint8_t* p) {
    uint32_t v;
    std::memcpy(&v, p, 4);
    return v;
}

uint32_t long_hash(const uint8_t* p) {
    const uint64_t h = load64(p) * 0x9E3779B97F4A7C15ULL ^ load64(p + 8) * 0xC2B2AE3D27D4EB4FULL;
    return static_cast<uint32_t>((h ^ h >> 29) >> (64 - long_hash_bits));
}
uint32_t short_hash(const uint8_t* p) {
    return (load32(p) * 2654435761U) >> (32 - short_hash_bits);
}

// Bytes equal at `a` and `b`, up to `limit`.
size_t match_length(const uint8_t* a, const uint8_t* b, size_t limit) {
    size_t n = 0;
    while (n + 8 <= limit) {
        const uint64_t x = load64(a + n) ^ load64(b + n);
        if (x != 0) return n + static_cast<size_t>(__builtin_ctzll(x) >> 3);
        n += 8;
    }
    while (n < limit && a[n] == b[n]) ++n;
    return n;
}

// The chains over one segment of the input.
struct Chains {
    const uint8_t* data;  // the segment's first byte
    size_t size;          // bytes in the segment
    uint32_t* long_heads;
    uint32_t* long_chain;
    uint32_t* short_heads;
    uint32_t* short_chain;
    const DeflateEffort& effort;
};

// Positions [from, to), all of them with the bytes of a long key: the
// positions a match covers, in one loop that keeps the tables in registers.
void insert_range(const Chains& c, size_t from, size_t to) {
    uint32_t* const long_heads = c.long_heads;
    uint32_t* const long_chain = c.long_chain;
    uint32_t* const short_heads = c.short_heads;
    uint32_t* const short_chain = c.short_chain;
    for (size_t p = from; p < to; ++p) {
        uint32_t& head = long_heads[long_hash(c.data + p)];
        long_chain[p & window_mask] = head;
        head = static_cast<uint32_t>(p + 1);
        uint32_t& short_head = short_heads[short_hash(c.data + p)];
        short_chain[p & window_mask] = short_head;
        short_head = static_cast<uint32_t>(p + 1);
    }
}

void insert(const Chains& c, size_t p) {
    if (p + long_key <= c.size) {
        uint32_t& head = c.long_heads[long_hash(c.data + p)];
        c.long_chain[p & window_mask] = head;
        head = static_cast<uint32_t>(p + 1);
    }
    if (p + short_key <= c.size) {
        uint32_t& head = c.short_heads[short_hash(c.data + p)];
        c.short_chain[p & window_mask] = head;
        head = static_cast<uint32_t>(p + 1);
    }
}

struct Match {
    size_t length = 0;
    size_t distance = 0;
};

// The longest match at `p` among the candidates of one chain, the nearest of
// equal length; `best` is what is known already. The chain's positions are
// `shift` bytes past the candidates they stand for (the chain of a key
// further on in the match). Returns the steps taken.
int64_t walk_chain(const Chains& c, size_t p, uint32_t head, const uint32_t* chain, int64_t steps,
                   size_t limit, Match& best, int64_t patience, size_t shift = 0) {
    const uint8_t* here = c.data + p;
    const int64_t allowed = steps;
    int64_t give_up = steps - patience;  // the walk ends when `steps` comes down to it
    for (uint32_t next = head; next != 0 && steps-- > 0 && steps > give_up;) {
        if (next - 1 < shift) break;
        const size_t candidate = next - 1 - shift;
        if (candidate >= p || p - candidate > window) break;
        const uint8_t* there = c.data + candidate;
        // Only a candidate whose bytes agree at the end of the best so far can beat it.
        const size_t end = best.length >= 3 ? best.length - 3 : 0;
        if (best.length < limit && load32(there + end) == load32(here + end)) {
            const size_t length = match_length(here, there, limit);
            if (length > best.length) {
                best = {length, p - candidate};
                give_up = steps - patience;
                if (length == limit) return allowed - steps;
            }
        }
        const uint32_t before = chain[(next - 1) & window_mask];
        if (before >= next) break;  // the slot was taken by a later position
        next = before;
    }
    return allowed - std::max<int64_t>(steps, 0);
}

// `saved` is the steps in hand. Only a match longer than `beyond` counts.
Match find_match(const Chains& c, size_t p, const uint32_t* recent, int64_t& saved, size_t beyond = 0) {
    Match best{beyond, 0};
    const size_t limit = std::min(max_match, c.size - p);
    if (limit < min_match || limit <= beyond) return {};
    if (p + long_key <= c.size) {
        const int64_t steps = std::max<int64_t>(c.effort.long_walk, std::min<int64_t>(saved, c.effort.deepest_walk));
        saved -= walk_chain(c, p, c.long_heads[long_hash(c.data + p)], c.long_chain, steps, limit, best,
                            c.effort.patience);
    }
    if (best.length < long_key && p + short_key <= c.size) {
        const int64_t steps = std::max<int64_t>(c.effort.short_walk, std::min<int64_t>(saved, c.effort.deepest_walk));
        saved -= walk_chain(c, p, c.short_heads[short_hash(c.data + p)], c.short_chain, steps, limit, best,
                            c.effort.short_patience);
    }
    // A match longer than the best so far also has the key that ends one
    // byte past it, on the byte where the best one failed. That key's chain
    // holds only the positions that go on where the best one stopped: a
    // short walk there finds what a walk of thousands from `p` would.
    while (best.length >= short_key && best.length < limit) {
        const size_t length = best.length;
        if (length >= long_key) {
            const size_t shift = length + 1 - long_key;
            const int64_t steps = std::max<int64_t>(c.effort.long_walk, std::min<int64_t>(saved, c.effort.deepest_walk));
            saved -= walk_chain(c, p, c.long_heads[long_hash(c.data + p + shift)], c.long_chain, steps, limit, best,
                                c.effort.patience, shift);
        } else {
            const size_t shift = length + 1 - short_key;
            const int64_t steps = std::max<int64_t>(c.effort.short_walk, std::min<int64_t>(saved, c.effort.deepest_walk));
            saved -= walk_chain(c, p, c.short_heads[short_hash(c.data + p + shift)], c.short_chain, steps, limit,
                                best, c.effort.short_patience, shift);
        }
        if (best.length == length) break;
    }
    for (int i = 0; i < recent_distances && best.length < limit; ++i) {
        const size_t d = recent[i];
        if (d == 0 || d > p) continue;
        const size_t length = match_length(c.data + p, c.data + p - d, limit);
        if (length > best.length) best = {length, d};
    }
    if (best.length < min_match || best.distance == 0) best = {};
    return best;
}

// Puts `distance` first among the recent ones.
void remember_distance(uint32_t* recent, size_t distance) {
    int k = 0;
    while (k < recent_distances - 1 && recent[k] != distance) ++k;
    for (; k > 0; --k) recent[k] = recent[k - 1];
    recent[0] = static_cast<uint32_t>(distance);
}

// Output bits, first bit lowest, into a growing buffer.
struct BitWriter {
    PageBuffer& out;
    size_t used;
    uint64_t bits = 0;
    int count = 0;
    bool ok = true;

    // Room for `bytes` more bytes.
    bool reserve(size_t bytes) {
        if (used + bytes <= out.size()) return true;
        ok = ok && out.resize(std::max(used + bytes, out.size() * 2));
        return ok;
    }
    // Needs reserved room; up to 32 bits at once.
    void put(uint32_t value, int length) {
        bits |= uint64_t{value} << count;
        count += length;
        if (count >= 32) {
            const uint32_t low = static_cast<uint32_t>(bits);
            std::memcpy(out.data() + used, &low, 4);
            used += 4;
            bits >>= 32;
            count -= 32;
        }
    }
    void flush_bytes() {
        while (count > 0) {
            out[used++] = static_cast<uint8_t>(bits);
            bits >>= 8;
            count -= 8;
        }
        bits = 0;
        count = 0;
    }
};

// Code lengths of at most `limit` bits for the frequencies (a Huffman code;
// frequencies are halved until it fits). At least two codes get a length.
void make_lengths(const uint32_t* frequencies, int n, int limit, uint8_t* lengths) {
    uint32_t f[literal_codes];
    int used = 0;
    for (int i = 0; i < n; ++i) {
        f[i] = frequencies[i];
        if (f[i] != 0) ++used;
    }
    for (int i = 0; used < 2 && i < n; ++i) {
        if (f[i] == 0) {
            f[i] = 1;
            ++used;
        }
    }
    for (;;) {
        // Leaves sorted by frequency, then two queues: leaves and joined nodes.
        struct Node {
            uint64_t weight;
            int parent;
        };
        Node nodes[2 * literal_codes];
        int order[literal_codes];
        int leaves = 0;
        for (int i = 0; i < n; ++i)
            if (f[i] != 0) order[leaves++] = i;
        std::sort(order, order + leaves, [&](int a, int b) { return f[a] != f[b] ? f[a] < f[b] : a < b; });
        for (int i = 0; i < leaves; ++i) nodes[i] = {f[order[i]], -1};
        int next_leaf = 0, next_joined = leaves, made = leaves;
        const auto take = [&] {
            if (next_leaf < leaves && (next_joined >= made || nodes[next_leaf].weight <= nodes[next_joined].weight))
                return next_leaf++;
            return next_joined++;
        };
        while (made < 2 * leaves - 1) {
            const int a = take();
            const int b = take();
            nodes[made] = {nodes[a].weight + nodes[b].weight, -1};
            nodes[a].parent = nodes[b].parent = made;
            ++made;
        }
        // Depths from the root down: parents come after their children.
        int depth[2 * literal_codes];
        depth[made - 1] = 0;
        int deepest = 0;
        for (int i = made - 2; i >= 0; --i) {
            depth[i] = depth[nodes[i].parent] + 1;
            deepest = std::max(deepest, depth[i]);
        }
        if (deepest <= limit) {
            std::memset(lengths, 0, static_cast<size_t>(n));
            for (int i = 0; i < leaves; ++i) lengths[order[i]] = static_cast<uint8_t>(depth[i]);
            return;
        }
        for (int i = 0; i < n; ++i)
            if (f[i] != 0) f[i] = (f[i] + 1) / 2;
    }
}

// Canonical codes for the lengths, bit-reversed for the writer.
void make_codes(const uint8_t* lengths, int n, uint16_t* codes) {
    int count[16] = {};
    for (int i = 0; i < n; ++i) ++count[lengths[i]];
    count[0] = 0;
    int next[16] = {};
    for (int bits = 1, code = 0; bits < 16; ++bits) {
        code = (code + count[bits - 1]) << 1;
        next[bits] = code;
    }
    for (int i = 0; i < n; ++i) {
        const int length = lengths[i];
        if (length == 0) continue;
        unsigned code = static_cast<unsigned>(next[length]++);
        unsigned reversed = 0;
        for (int b = 0; b < length; ++b, code >>= 1) reversed = reversed << 1 | (code & 1);
        codes[i] = static_cast<uint16_t>(reversed);
    }
}

// One symbol of the parse: a literal byte, or a match with bit 31 set,
// (length - 3) in bits 16-23 and (distance - 1) in bits 0-15.
constexpr uint32_t match_flag = 0x80000000U;

// The code lengths of the two trees, run-length coded (codes 16, 17, 18).
struct LengthRuns {
    uint8_t symbol[literal_codes + distance_codes];
    uint8_t extra[literal_codes + distance_codes];
    int count = 0;
};

void run_length_code(const uint8_t* lengths, int n, LengthRuns& runs) {
    for (int i = 0; i < n;) {
        const uint8_t value = lengths[i];
        int run = 1;
        while (i + run < n && lengths[i + run] == value) ++run;
        int left = run;
        if (value == 0) {
            while (left >= 11) {
                const int take = std::min(left, 138);
                runs.symbol[runs.count] = 18;
                runs.extra[runs.count++] = static_cast<uint8_t>(take - 11);
                left -= take;
            }
            if (left >= 3) {
                runs.symbol[runs.count] = 17;
                runs.extra[runs.count++] = static_cast<uint8_t>(left - 3);
                left = 0;
            }
        } else {
            runs.symbol[runs.count] = value;
            runs.extra[runs.count++] = 0;
            --left;
            while (left >= 3) {
                const int take = std::min(left, 6);
                runs.symbol[runs.count] = 16;
                runs.extra[runs.count++] = static_cast<uint8_t>(take - 3);
                left -= take;
            }
        }
        for (; left > 0; --left) {
            runs.symbol[runs.count] = value;
            runs.extra[runs.count++] = 0;
        }
        i += run;
    }
}

int extra_bits_of_run(uint8_t symbol) {
    return symbol == 16 ? 2 : symbol == 17 ? 3 : symbol == 18 ? 7 : 0;
}

// The codes of one block: dynamic Huffman codes, or the fixed codes where
// those come out smaller.
struct BlockPlan {
    uint32_t literal_frequency[literal_codes] = {};
    uint32_t distance_frequency[distance_codes] = {};
    // All 288 codes: the fixed code gives the last two (never used) a length.
    uint8_t literal_lengths[literal_codes + 2] = {};
    uint8_t distance_lengths[distance_codes];
    uint8_t run_lengths[length_codes];
    LengthRuns runs;
    int literals = 0;
    int distances = 0;
    int run_codes = 0;
    bool fixed = false;
    uint64_t bits = 0;  // the block's size
};

void plan_block(const uint32_t* symbols, size_t count, BlockPlan& plan) {
    uint32_t* const literal_frequency = plan.literal_frequency;
    uint32_t* const distance_frequency = plan.distance_frequency;
    uint8_t* const literal_lengths = plan.literal_lengths;
    uint8_t* const distance_lengths = plan.distance_lengths;
    uint8_t* const run_lengths = plan.run_lengths;
    LengthRuns& runs = plan.runs;
    std::memset(literal_frequency, 0, sizeof plan.literal_frequency);
    std::memset(distance_frequency, 0, sizeof plan.distance_frequency);
    runs.count = 0;
    for (size_t i = 0; i < count; ++i) {
        const uint32_t s = symbols[i];
        if ((s & match_flag) == 0) {
            ++literal_frequency[s];
        } else {
            ++literal_frequency[257 + code_tables.length_code[((s >> 16) & 0xFF) + 3]];
            ++distance_frequency[distance_code(s & 0xFFFF)];
        }
    }
    literal_frequency[end_of_block] = 1;

    make_lengths(literal_frequency, literal_codes, 15, literal_lengths);
    literal_lengths[literal_codes] = literal_lengths[literal_codes + 1] = 0;
    make_lengths(distance_frequency, distance_codes, 15, distance_lengths);
    int& literals = plan.literals;
    literals = literal_codes;
    while (literals > 257 && literal_lengths[literals - 1] == 0) --literals;
    int& distances = plan.distances;
    distances = distance_codes;
    while (distances > 1 && distance_lengths[distances - 1] == 0) --distances;

    uint8_t all_lengths[literal_codes + distance_codes];
    std::memcpy(all_lengths, literal_lengths, static_cast<size_t>(literals));
    std::memcpy(all_lengths + literals, distance_lengths, static_cast<size_t>(distances));
    run_length_code(all_lengths, literals + distances, runs);
    uint32_t run_frequency[length_codes] = {};
    for (int i = 0; i < runs.count; ++i) ++run_frequency[runs.symbol[i]];
    make_lengths(run_frequency, length_codes, 7, run_lengths);
    int& run_codes = plan.run_codes;
    run_codes = length_codes;
    while (run_codes > 4 && run_lengths[length_order[run_codes - 1]] == 0) --run_codes;

    // Sizes in bits of the data under both codes, and of the dynamic tables.
    uint64_t dynamic_bits = 14 + 3 * static_cast<uint64_t>(run_codes);
    for (int i = 0; i < runs.count; ++i)
        dynamic_bits += run_lengths[runs.symbol[i]] + static_cast<uint64_t>(extra_bits_of_run(runs.symbol[i]));
    uint64_t fixed_bits = 0;
    for (int i = 0; i < literal_codes; ++i) {
        const uint64_t f = literal_frequency[i];
        const int fixed = i < 144 ? 8 : i < 256 ? 9 : i < 280 ? 7 : 8;
        const int extra = i > 256 ? length_ranges[i - 257].extra : 0;
        dynamic_bits += f * (literal_lengths[i] + static_cast<uint64_t>(extra));
        fixed_bits += f * (static_cast<uint64_t>(fixed) + static_cast<uint64_t>(extra));
    }
    for (int i = 0; i < distance_codes; ++i) {
        const uint64_t f = distance_frequency[i];
        dynamic_bits += f * (distance_lengths[i] + static_cast<uint64_t>(distance_ranges[i].extra));
        fixed_bits += f * (5 + static_cast<uint64_t>(distance_ranges[i].extra));
    }
    plan.fixed = fixed_bits <= dynamic_bits;
    plan.bits = 3 + std::min(fixed_bits, dynamic_bits);
    if (plan.fixed) {
        for (int i = 0; i < literal_codes + 2; ++i) literal_lengths[i] = i < 144 ? 8 : i < 256 ? 9 : i < 280 ? 7 : 8;
        for (int i = 0; i < distance_codes; ++i) distance_lengths[i] = 5;
    }
}

bool write_block(BitWriter& w, const uint32_t* symbols, size_t count, const BlockPlan& plan, bool last) {
    const uint8_t* const literal_lengths = plan.literal_lengths;
    const uint8_t* const distance_lengths = plan.distance_lengths;
    const uint8_t* const run_lengths = plan.run_lengths;
    const LengthRuns& runs = plan.runs;
    const bool fixed = plan.fixed;
    if (!w.reserve(plan.bits / 8 + 64)) return false;

    uint16_t literal_code[literal_codes + 2] = {};
    uint16_t distance_code_of[distance_codes] = {};
    make_codes(literal_lengths, literal_codes + 2, literal_code);
    make_codes(distance_lengths, distance_codes, distance_code_of);

    w.put(last ? 1 : 0, 1);
    w.put(fixed ? 1 : 2, 2);
    if (!fixed) {
        uint16_t run_code[length_codes] = {};
        make_codes(run_lengths, length_codes, run_code);
        w.put(static_cast<uint32_t>(plan.literals - 257), 5);
        w.put(static_cast<uint32_t>(plan.distances - 1), 5);
        w.put(static_cast<uint32_t>(plan.run_codes - 4), 4);
        for (int i = 0; i < plan.run_codes; ++i) w.put(run_lengths[length_order[i]], 3);
        for (int i = 0; i < runs.count; ++i) {
            const uint8_t s = runs.symbol[i];
            w.put(run_code[s], run_lengths[s]);
            if (s >= 16) w.put(runs.extra[i], extra_bits_of_run(s));
        }
    }
    for (size_t i = 0; i < count; ++i) {
        const uint32_t s = symbols[i];
        if ((s & match_flag) == 0) {
            w.put(literal_code[s], literal_lengths[s]);
            continue;
        }
        const unsigned length = ((s >> 16) & 0xFF) + 3;
        const int lc = code_tables.length_code[length];
        w.put(literal_code[257 + lc], literal_lengths[257 + lc]);
        w.put(length - length_ranges[lc].base, length_ranges[lc].extra);
        const uint32_t distance = (s & 0xFFFF) + 1;
        const int dc = distance_code(distance - 1);
        w.put(distance_code_of[dc], distance_lengths[dc]);
        w.put(distance - distance_ranges[dc].base, distance_ranges[dc].extra);
    }
    w.put(literal_code[end_of_block], literal_lengths[end_of_block]);
    return w.ok;
}

// Writes the parse as blocks: a stretch is halved while its halves cost
// fewer bits than it does, down to `smallest_block` symbols.
constexpr size_t smallest_block = size_t{1} << 10;

// The bits of the cheapest split of [symbols, symbols + count); `cuts`
// gathers the block ends in order.
uint64_t split_blocks(const uint32_t* symbols, size_t count, size_t offset, size_t* cuts, int& cut_count,
                      BlockPlan& plan) {
    plan_block(symbols, count, plan);
    const uint64_t whole = plan.bits;
    if (count >= 2 * smallest_block) {
        size_t inner[2 * (block_symbols / smallest_block)];
        int inner_count = 0;
        const size_t half = count / 2;
        const uint64_t halves = split_blocks(symbols, half, offset, inner, inner_count, plan) +
                                split_blocks(symbols + half, count - half, offset + half, inner, inner_count, plan);
        if (halves < whole) {
            for (int i = 0; i < inner_count; ++i) cuts[cut_count++] = inner[i];
            return halves;
        }
    }
    cuts[cut_count++] = offset + count;
    return whole;
}

// Stored blocks of `size` bytes (data that codes do not shrink).
bool write_stored(BitWriter& w, const uint8_t* bytes, size_t size, bool last) {
    constexpr size_t most = 65535;
    do {
        const size_t length = std::min(size, most);
        if (!w.reserve(length + 16)) return false;
        w.put(last && length == size ? 1 : 0, 1);
        w.put(0, 2);
        w.flush_bytes();
        w.put(static_cast<uint32_t>(length) | static_cast<uint32_t>(length ^ 0xFFFF) << 16, 32);
        std::memcpy(w.out.data() + w.used, bytes, length);
        w.used += length;
        bytes += length;
        size -= length;
    } while (size > 0);
    return true;
}

// Bytes of input the symbols stand for.
size_t bytes_of(const uint32_t* symbols, size_t count) {
    size_t bytes = 0;
    for (size_t i = 0; i < count; ++i)
        bytes += (symbols[i] & match_flag) == 0 ? 1 : ((symbols[i] >> 16) & 0xFF) + 3;
    return bytes;
}

// Writes the parse of the input from `bytes` on.
bool write_blocks(BitWriter& w, const uint32_t* symbols, size_t count, const uint8_t* bytes, bool last) {
    size_t cuts[block_symbols / smallest_block + 1];
    int cut_count = 0;
    BlockPlan plan;
    split_blocks(symbols, count, 0, cuts, cut_count, plan);
    for (int i = 0, start = 0; i < cut_count; ++i) {
        const size_t end = cuts[i];
        const size_t n = end - static_cast<size_t>(start);
        const bool final_block = last && i + 1 == cut_count;
        const size_t size = bytes_of(symbols + start, n);
        plan = BlockPlan{};
        plan_block(symbols + start, n, plan);
        const uint64_t stored_bits = 3 + 7 + (size / 65535 + 1) * 32 + 8 * uint64_t{size};
        if (stored_bits < plan.bits ? !write_stored(w, bytes, size, final_block)
                                    : !write_block(w, symbols + start, n, plan, final_block))
            return false;
        bytes += size;
        start = static_cast<int>(end);
    }
    return true;
}

bool resize_words(PageBuffer& buffer, size_t words) {
    return buffer.resize(words * sizeof(uint32_t));
}

}  // namespace

bool zlib_compress(const uint8_t* data, size_t size, PageBuffer& out, DeflateScratch& scratch,
                   const DeflateEffort& effort) {
    if (!resize_words(scratch.long_heads, size_t{1} << long_hash_bits) ||
        !resize_words(scratch.short_heads, size_t{1} << short_hash_bits) ||
        !resize_words(scratch.long_chain, window) || !resize_words(scratch.short_chain, window) ||
        !resize_words(scratch.symbols, block_symbols + 2)) {
        return false;
    }
    BitWriter w{out, out.size()};
    if (!w.reserve(2)) return false;
    // Deflate with a 32 KB window; the check bits make the header a multiple of 31.
    out[w.used++] = 0x78;
    out[w.used++] = 0xDA;

    uint32_t* const symbols = reinterpret_cast<uint32_t*>(scratch.symbols.data());
    if (size == 0 && !write_blocks(w, symbols, 0, data, true)) return false;
    for (size_t base = 0; base < size; base += segment) {
        std::memset(scratch.long_heads.data(), 0, scratch.long_heads.size());
        std::memset(scratch.short_heads.data(), 0, scratch.short_heads.size());
        const Chains c{data + base,
                       std::min(segment, size - base),
                       reinterpret_cast<uint32_t*>(scratch.long_heads.data()),
                       reinterpret_cast<uint32_t*>(scratch.long_chain.data()),
                       reinterpret_cast<uint32_t*>(scratch.short_heads.data()),
                       reinterpret_cast<uint32_t*>(scratch.short_chain.data()),
                       effort};
        const bool last_segment = base + c.size >= size;
        uint32_t recent[recent_distances] = {};
        int64_t saved = 0;       // steps in hand: up to 4 a byte of a 1 GB segment
        size_t pending = 0;      // symbols parsed
        size_t block_start = 0;  // and the byte where they start
        Match here = c.size > 0 ? find_match(c, 0, recent, saved) : Match{};
        for (size_t p = 0; p < c.size;) {
            if (pending + 2 > block_symbols) {
                if (!write_blocks(w, symbols, pending, c.data + block_start, false)) return false;
                block_start = p;
                pending = 0;
            }
            // One byte ahead: a longer match there makes this byte a literal.
            Match ahead;
            insert(c, p);
            if (here.length >= min_match && here.length < std::min(max_match, c.effort.lazy_below) && p + 1 < c.size)
                ahead = find_match(c, p + 1, recent, saved, here.length);
            if (here.length < min_match || ahead.length > here.length) {
                symbols[pending++] = c.data[p];
                ++p;
                saved += c.effort.steps_per_byte;
                here = ahead.length > here.length ? ahead : (p < c.size ? find_match(c, p, recent, saved) : Match{});
                continue;
            }
            // The literals just before, where the match covers them too.
            size_t start = p;
            while (here.length < max_match && pending > 0 && (symbols[pending - 1] & match_flag) == 0 &&
                   start > here.distance && c.data[start - 1] == c.data[start - 1 - here.distance]) {
                --pending;
                --start;
                ++here.length;
            }
            symbols[pending++] = match_flag | static_cast<uint32_t>(here.length - 3) << 16 |
                                 static_cast<uint32_t>(here.distance - 1);
            remember_distance(recent, here.distance);
            const size_t end = start + here.length;
            saved += c.effort.steps_per_byte * static_cast<int64_t>(end - p);
            if (end - p <= c.effort.inserted_match) {
                const size_t fast_end = c.size >= long_key ? std::min(end, c.size - long_key + 1) : 0;
                if (p + 1 < fast_end) insert_range(c, p + 1, fast_end);
                for (size_t q = std::max(p + 1, fast_end); q < end; ++q) insert(c, q);
            }
            p = end;
            here = p < c.size ? find_match(c, p, recent, saved) : Match{};
        }
        if (!write_blocks(w, symbols, pending, c.data + block_start, last_segment)) return false;
    }
    w.flush_bytes();
    if (!w.reserve(4)) return false;
    uLong sum = adler32(0L, nullptr, 0);
    for (size_t done = 0; done < size;) {
        const size_t step = std::min<size_t>(size - done, size_t{1} << 30);
        sum = adler32(sum, data + done, static_cast<uInt>(step));
        done += step;
    }
    for (int shift = 24; shift >= 0; shift -= 8) out[w.used++] = static_cast<uint8_t>(sum >> shift);
    return out.resize(w.used);
}
