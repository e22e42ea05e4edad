// The deflate encoder against zlib's inflate: every stream must inflate to
// its input, whatever the input's repeats, and cost little more than its
// input where nothing repeats.
#include <zlib.h>

#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "png/deflate.h"

namespace {

using Bytes = std::vector<uint8_t>;

Bytes inflated(const PageBuffer& stream, size_t expected) {
    Bytes out(expected + 1);
    uLongf size = out.size();
    if (uncompress(out.data(), &size, stream.data(), stream.size()) != Z_OK) return {};
    out.resize(size);
    return out;
}

TEST(Deflate, InflatesToItsInput) {
    std::mt19937 random(1);
    const auto noise = [&](size_t n) {
        Bytes b(n);
        for (uint8_t& v : b) v = static_cast<uint8_t>(random());
        return b;
    };
    struct Case {
        const char* name;
        Bytes input;
    };
    std::vector<Case> cases;
    cases.push_back({"empty", {}});
    cases.push_back({"one byte", {42}});
    cases.push_back({"three bytes", {1, 2, 3}});
    cases.push_back({"a few bytes of noise: the fixed codes, 9 bits for the high bytes", noise(37)});
    cases.push_back({"a run of one byte", Bytes(100000, 7)});
    cases.push_back({"noise, stored blocks", noise(200000)});
    {
        // Rows of tiles: 16-byte pieces out of 20, in 1,025-byte rows, with
        // a row of noise now and then: long matches, near and far.
        const Bytes pieces = noise(20 * 16);
        Bytes map;
        for (int row = 0; row < 400; ++row) {
            map.push_back(0);
            const Bytes odd = noise(1024);
            for (int x = 0; x < 64; ++x) {
                const size_t piece = random() % 20;
                if (row % 37 == 5)
                    map.insert(map.end(), odd.begin() + 16 * x, odd.begin() + 16 * x + 16);
                else
                    map.insert(map.end(), pieces.begin() + static_cast<long>(16 * piece),
                               pieces.begin() + static_cast<long>(16 * piece + 16));
            }
        }
        cases.push_back({"rows of tiles", map});
    }
    {
        // A block of noise repeated at exactly the window's size, and one
        // byte further, where no match may reach.
        const Bytes block = noise(32768);
        Bytes far = block;
        far.insert(far.end(), block.begin(), block.end());
        far.push_back(9);
        far.insert(far.end(), block.begin(), block.end());
        cases.push_back({"repeats 32 KB apart", far});
    }
    {
        // Short repeats of 3 to 9 bytes among noise: short matches and the
        // literals before them.
        Bytes text;
        const Bytes words = noise(64);
        while (text.size() < 300000) {
            const size_t at = random() % 56, length = 3 + random() % 7;
            text.insert(text.end(), words.begin() + static_cast<long>(at), words.begin() + static_cast<long>(at + length));
            if (random() % 3 == 0) text.push_back(static_cast<uint8_t>(random()));
        }
        cases.push_back({"short repeats", text});
    }
    DeflateScratch scratch;  // one for all, as a run keeps it
    // The map files' effort, and the thumbnails' greedy parse that skips the
    // insides of longer matches.
    for (const Case& c : cases) {
        for (const DeflateEffort& effort : {thorough_deflate, light_deflate}) {
            SCOPED_TRACE(c.name);
            SCOPED_TRACE(effort.lazy_below > 0 ? "thorough" : "light");
            PageBuffer stream;
            ASSERT_TRUE(stream.assign(size_t{3}, 0xEE));  // the stream goes after what is there
            ASSERT_TRUE(zlib_compress(c.input.data(), c.input.size(), stream, scratch, effort));
            ASSERT_GT(stream.size(), 3u);
            EXPECT_EQ(stream[2], 0xEE);
            EXPECT_EQ(stream[3], 0x78);
            PageBuffer alone;
            ASSERT_TRUE(alone.assign(stream.begin() + 3, stream.end()));
            EXPECT_TRUE(inflated(alone, c.input.size()) == c.input);
            EXPECT_LE(alone.size(), c.input.size() + c.input.size() / 1000 + 16);
        }
    }
}

}  // namespace
