#include "base/buffer.h"

#include <gtest/gtest.h>

#include <cstdint>

namespace {

TEST(Buffer, GrowsWithZerosAndKeepsWhatItHeld) {
    Buffer<uint32_t> buffer;
    ASSERT_TRUE(buffer.resize(3));
    for (uint32_t i = 0; i < 3; ++i) buffer[i] = 0xA0 + i;
    ASSERT_TRUE(buffer.resize(1000));
    EXPECT_EQ(buffer[0], 0xA0u);
    EXPECT_EQ(buffer[2], 0xA2u);
    for (size_t i = 3; i < buffer.size(); ++i) ASSERT_EQ(buffer[i], 0u) << i;

    // Shrunk and grown again inside its memory: what comes back is zero,
    // not the values it held before.
    buffer[500] = 7;
    ASSERT_TRUE(buffer.resize(2));
    ASSERT_TRUE(buffer.resize(1000));
    EXPECT_EQ(buffer[500], 0u);
    EXPECT_EQ(buffer[1], 0xA1u);
}

TEST(Buffer, SizesMemoryCannotHoldFailWithTheBufferUnchanged) {
    Buffer<uint64_t> buffer;
    ASSERT_TRUE(buffer.resize(4));
    buffer[3] = 42;
    EXPECT_FALSE(buffer.resize(SIZE_MAX / 4));  // overflows in bytes
    EXPECT_FALSE(buffer.resize(SIZE_MAX / 16));  // more than any object may be
    ASSERT_EQ(buffer.size(), 4u);
    EXPECT_EQ(buffer[3], 42u);
}

TEST(Buffer, PushBackAndMoveKeepTheElements) {
    Buffer<uint16_t> buffer;
    for (uint16_t i = 0; i < 100; ++i) ASSERT_TRUE(buffer.push_back(i));
    Buffer<uint16_t> moved(std::move(buffer));
    EXPECT_TRUE(buffer.empty());
    ASSERT_EQ(moved.size(), 100u);
    for (uint16_t i = 0; i < 100; ++i) ASSERT_EQ(moved[i], i);
    moved.clear();
    EXPECT_TRUE(moved.empty());
    ASSERT_TRUE(moved.push_back(9));
    EXPECT_EQ(moved.back(), 9);
}

}  // namespace
