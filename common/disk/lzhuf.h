// LZHUF, the compression of Teledisk's "advanced compression" images (and
// of the LHarc family before it): LZSS over a 4,096-byte window of matches
// 3-60 bytes long, whose literal bytes and match lengths are coded by an
// adaptive Huffman tree of 314 symbols and whose match distances by a fixed
// prefix code for their upper 6 bits and the lower 6 bits as they are. The
// stream has no end mark: it ends where its bits end. The tree and the code
// table are here for the decoder and for the tests' encoder alike.
#pragma once

#include <array>
#include <cstdint>
#include <span>

#include "base/buffer.h"

namespace lzhuf {

constexpr int window = 4096;
constexpr int longest = 60;
constexpr int shortest = 3;
constexpr int first_position = window - longest;  // where the window is first written; spaces before
constexpr int symbols = 256 + longest - shortest + 1;  // the bytes, then lengths 3-60
constexpr int nodes = 2 * symbols - 1;
constexpr int root = nodes - 1;

// The tree: nodes kept in order of frequency; a node's two children are
// child[n] and child[n] + 1 (so the bit that leads to a node is its index's
// lowest bit); a child of `nodes` or more is the leaf of symbol child -
// nodes, and parent[nodes + symbol] is the node above that leaf.
struct HuffmanTree {
    std::array<uint16_t, nodes + 1> frequency;
    std::array<int16_t, nodes + symbols> parent;
    std::array<int16_t, nodes> child;
};

void start_tree(HuffmanTree& tree);
// Counts one more `symbol`, reordering the tree (rebuilt with halved counts
// when the root's count reaches 0x8000).
void count_symbol(HuffmanTree& tree, int symbol);

// The distance's upper 6 bits: 0 in 3 bits, 1-3 in 4, 4-11 in 5, 12-23 in
// 6, 24-47 in 7, 48-63 in 8, the codes given in that order.
constexpr int distance_prefix_length(int upper) {
    return upper < 1 ? 3 : upper < 4 ? 4 : upper < 12 ? 5 : upper < 24 ? 6 : upper < 48 ? 7 : 8;
}

// Indexed by the next 8 bits of input: the upper 6 bits they begin with and
// the length of their code.
struct DistanceCodes {
    std::array<uint8_t, 256> upper{};
    std::array<uint8_t, 256> length{};
};

constexpr DistanceCodes make_distance_codes() {
    DistanceCodes codes;
    int next = 0;
    for (int upper = 0; upper < 64; ++upper) {
        const int length = distance_prefix_length(upper);
        const int span = 1 << (8 - length);
        for (int k = 0; k < span; ++k) {
            codes.upper[static_cast<size_t>(next + k)] = static_cast<uint8_t>(upper);
            codes.length[static_cast<size_t>(next + k)] = static_cast<uint8_t>(length);
        }
        next += span;
    }
    return codes;
}

inline constexpr DistanceCodes distance_codes = make_distance_codes();
static_assert(distance_codes.upper[255] == 63 && distance_codes.length[0] == 3 && distance_codes.upper[0x20] == 1);

// Decodes the whole of `in` into `out`, up to its size. Returns the bytes
// made, or -1 when they would not fit.
int64_t expand_lzhuf(std::span<const uint8_t> in, Buffer<uint8_t>& out);

}  // namespace lzhuf
