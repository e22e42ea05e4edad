// A deflate encoder (RFC 1950/1951) for the stored rows of map images.
//
// A map repeats its tiles' rows again and again, a few dozen to a few
// hundred bytes apart. zlib finds those repeats only by walking long hash
// chains of equal 3-byte strings, slowly at its best levels. This encoder
// keeps two chains: one of positions whose next 16 bytes are equal, where a
// short walk meets the long repeats, and one of 4-byte strings for the short
// ones. Once it has a match, it looks for a longer one only among the
// positions that also go on past the byte where that one stopped (the chain
// of the 16 or 4 bytes ending there): a short walk finds those where a walk
// from the match's start would pass thousands of equal candidates. It looks
// one byte ahead before it takes a match (lazy matching, as zlib does) and
// writes blocks of dynamic Huffman codes.
#pragma once

#include <cstddef>
#include <cstdint>

#include "base/fresh_memory.h"

// The encoder's tables and symbol buffer, kept from one image to the next.
struct DeflateScratch {
    PageBuffer long_heads;   // uint32_t: last position + 1 of each 16-byte hash
    PageBuffer long_chain;   // uint32_t: the position before, by position mod window
    PageBuffer short_heads;  // the same for 4-byte strings
    PageBuffer short_chain;
    PageBuffer symbols;      // uint32_t: the parse of one block
};

// How hard the match finder looks: candidates tried on the long and the
// short chain, and how deep a walk may go on the steps the parse has saved
// (`steps_per_byte` for each byte it moves on). A walk ends early after
// `patience` candidates in a row that found nothing longer, on the short
// chain after `short_patience`: short matches (a tile's row among random
// tiles) have many more candidates of equal worth. The positions
// inside a match are put on the chains only for matches of at most
// `inserted_match` bytes, and the parse looks one byte ahead before it takes
// a match shorter than `lazy_below` bytes (lazy matching).
struct DeflateEffort {
    int long_walk;
    int short_walk;
    int deepest_walk;
    int64_t steps_per_byte;
    int64_t patience;
    int64_t short_patience;
    size_t inserted_match;
    size_t lazy_below;
};
// For map files: as small as can be, in about the time zlib's level 6 takes.
inline constexpr DeflateEffort thorough_deflate{100, 128, 4000, 1, 16, 64, 258, 128};
// For small pictures beside them: a few candidates, quickly; the chains
// keep only the short matches' insides, and the parse is greedy.
inline constexpr DeflateEffort light_deflate{8, 8, 8, 0, 8, 8, 16, 0};

// Appends the zlib stream (header, deflate data, Adler-32) of `size` bytes at
// `data` to `out`, from `out`'s size on. Returns false when memory runs out.
bool zlib_compress(const uint8_t* data, size_t size, PageBuffer& out, DeflateScratch& scratch,
                   const DeflateEffort& effort = thorough_deflate);
