/*
 * Expands LZSS data whose literals and match lengths are coded with an adaptive Huffman tree.
 * expand_lzhuf walks from the root to a leaf one bit at a time, then count_symbol adjusts the tree
 * exactly as the encoder did, so every symbol must be counted once and in order. Nodes stay sorted
 * by rising count with siblings side by side; a child value of `nodes` or more is a leaf for
 * symbol value minus `nodes`, and `parent` is indexed by the same values.
 */
#include "disk/lzhuf.h"

#include <cstring>

namespace lzhuf {

namespace {

constexpr uint16_t rebuild_at = 0x8000;

// Halves the counts and builds the tree anew from its leaves.
void rebuild_tree(HuffmanTree& tree) {
    // Leaves are packed to the front in their sorted order. Rounding up keeps each count above
    // zero: 1 stays 1, 4 becomes 2.
    int leaves = 0;
    for (int i = 0; i < nodes; ++i) {
        if (tree.child[i] >= nodes) {
            tree.frequency[leaves] = static_cast<uint16_t>((tree.frequency[i] + 1) / 2);
            tree.child[leaves] = tree.child[i];
            ++leaves;
        }
    }
    // Joins pairs from the lowest counts up, inserting each sum behind equal counts. The sum
    // exceeds both parts, so it lands at i + 2 or later and the pairs already joined don't move.
    for (int i = 0, j = symbols; j < nodes; i += 2, ++j) {
        const uint16_t sum = static_cast<uint16_t>(tree.frequency[i] + tree.frequency[i + 1]);
        int k = j - 1;
        while (sum < tree.frequency[k]) --k;
        ++k;
        const size_t moved = static_cast<size_t>(j - k);
        std::memmove(&tree.frequency[k + 1], &tree.frequency[k], moved * sizeof tree.frequency[0]);
        tree.frequency[k] = sum;
        std::memmove(&tree.child[k + 1], &tree.child[k], moved * sizeof tree.child[0]);
        tree.child[k] = static_cast<int16_t>(i);
    }
    // Parents wait until here because the insertions above shift nodes.
    for (int i = 0; i < nodes; ++i) {
        const int c = tree.child[i];
        tree.parent[c] = static_cast<int16_t>(i);
        if (c < nodes) tree.parent[c + 1] = static_cast<int16_t>(i);
    }
}

// Bits taken from the bytes most significant first.
struct BitReader {
    std::span<const uint8_t> in;
    size_t next = 0;  // the next byte
    uint32_t bits = 0;
    int count = 0;  // bits held, the low ones of `bits`
};

// The next `n` bits (1 to 16), or -1 when the input has fewer.
int32_t read_bits(BitReader& reader, int n) {
    // At most 15 bits are held before a byte is added, so 23 at most and `bits` can't lose any
    // still needed.
    while (reader.count < n) {
        if (reader.next >= reader.in.size()) return -1;
        reader.bits = (reader.bits << 8) | reader.in[reader.next++];
        reader.count += 8;
    }
    reader.count -= n;
    return static_cast<int32_t>((reader.bits >> reader.count) & ((1u << n) - 1));
}

}  // namespace

void start_tree(HuffmanTree& tree) {
    for (int i = 0; i < symbols; ++i) {
        tree.frequency[i] = 1;
        tree.child[i] = static_cast<int16_t>(i + nodes);
        tree.parent[i + nodes] = static_cast<int16_t>(i);
    }
    for (int i = 0, j = symbols; j <= root; i += 2, ++j) {
        tree.frequency[j] = static_cast<uint16_t>(tree.frequency[i] + tree.frequency[i + 1]);
        tree.child[j] = static_cast<int16_t>(i);
        tree.parent[i] = tree.parent[i + 1] = static_cast<int16_t>(j);
    }
    tree.frequency[nodes] = 0xFFFF;  // a sentinel no count passes
    tree.parent[root] = 0;
}

void count_symbol(HuffmanTree& tree, int symbol) {
    // Must come before the leaf is looked up, since rebuilding moves leaves.
    if (tree.frequency[root] == rebuild_at) rebuild_tree(tree);
    int c = tree.parent[symbol + nodes];
    // Each node on the way up is counted and, when it now outnumbers the
    // nodes after it, swapped with the last of those it outnumbers. The
    // walk ends at node 0, the root's parent, as the format always has.
    do {
        const uint16_t k = ++tree.frequency[c];
        int l = c + 1;
        if (k > tree.frequency[l]) {
            // Stops at the sentinel at the latest. With counts 3, 3, 3, 5 and the first raised to
            // 4, `l` ends on the third, giving 3, 3, 4, 5.
            while (k > tree.frequency[++l]) {
            }
            --l;
            tree.frequency[c] = tree.frequency[l];
            tree.frequency[l] = k;
            // The subtrees trade places, so the parent links of both must follow; an inner node's
            // child stands for two siblings.
            const int i = tree.child[c];
            tree.parent[i] = static_cast<int16_t>(l);
            if (i < nodes) tree.parent[i + 1] = static_cast<int16_t>(l);
            const int j = tree.child[l];
            tree.child[l] = static_cast<int16_t>(i);
            tree.parent[j] = static_cast<int16_t>(c);
            if (j < nodes) tree.parent[j + 1] = static_cast<int16_t>(c);
            tree.child[c] = static_cast<int16_t>(j);
            c = l;
        }
        c = tree.parent[c];
    } while (c != 0);
}

int64_t expand_lzhuf(std::span<const uint8_t> in, Buffer<uint8_t>& out) {
    HuffmanTree tree;
    start_tree(tree);
    // Matches may reach back before the first output byte, where they read spaces.
    std::array<uint8_t, window> text;
    text.fill(' ');
    int r = first_position;
    BitReader reader{in};
    size_t made = 0;
    for (;;) {
        int node = tree.child[root];
        while (node < nodes) {
            const int32_t bit = read_bits(reader, 1);
            // There is no end mark: running out of input ends the data, even within a symbol.
            if (bit < 0) return static_cast<int64_t>(made);
            node = tree.child[static_cast<size_t>(node + bit)];
        }
        const int symbol = node - nodes;
        count_symbol(tree, symbol);
        if (symbol < 256) {
            if (made == out.size()) return -1;
            out[made++] = static_cast<uint8_t>(symbol);
            text[static_cast<size_t>(r)] = static_cast<uint8_t>(symbol);
            r = (r + 1) & (window - 1);
            continue;
        }
        const int32_t first = read_bits(reader, 8);
        if (first < 0) return static_cast<int64_t>(made);
        // The 8 bits hold a prefix code and the first of the distance's 6 low bits. With a code of
        // 3 bits, 5 low bits are already here and 1 more is read.
        const int rest = distance_codes.length[static_cast<size_t>(first)] - 2;
        const int32_t more = read_bits(reader, rest);
        if (more < 0) return static_cast<int64_t>(made);
        const int distance =
            (distance_codes.upper[static_cast<size_t>(first)] << 6) | (((first << rest) | more) & 0x3F);
        const int length = symbol - 256 + shortest;
        if (out.size() - made < static_cast<size_t>(length)) return -1;
        // May be negative; the mask below wraps it. Copying byte by byte lets a match overlap its
        // own output: distance 0 repeats the last byte.
        const int from = r - distance - 1;
        for (int k = 0; k < length; ++k) {
            const uint8_t byte = text[static_cast<size_t>((from + k) & (window - 1))];
            out[made++] = byte;
            text[static_cast<size_t>(r)] = byte;
            r = (r + 1) & (window - 1);
        }
    }
}

}  // namespace lzhuf
