// Little-endian fields, one byte at a time: the byte order of bitmap files
// and of every disk-image header the three programs read. Nothing is
// checked here; the caller has made sure the bytes are there.
//
//   const uint8_t* p = header;
//   const uint32_t size = get_le32(p, &p);  // p now points behind the field
//   put_le16(boot + 11, 512);
#pragma once

#include <cstdint>

// Writes the low 32 or 16 bits of `value` and returns the place behind them.
inline uint8_t* put_le32(uint8_t* position, uint32_t value) {
    position[0] = static_cast<uint8_t>(value);
    position[1] = static_cast<uint8_t>(value >> 8);
    position[2] = static_cast<uint8_t>(value >> 16);
    position[3] = static_cast<uint8_t>(value >> 24);
    return position + 4;
}

inline uint8_t* put_le16(uint8_t* position, uint32_t value) {
    position[0] = static_cast<uint8_t>(value);
    position[1] = static_cast<uint8_t>(value >> 8);
    return position + 2;
}

// Reads a field; `cursor`, when given, receives the place behind it.
inline uint32_t get_le32(const uint8_t* position, const uint8_t** cursor = nullptr) {
    const uint32_t value = static_cast<uint32_t>(position[0]) | static_cast<uint32_t>(position[1]) << 8 |
                           static_cast<uint32_t>(position[2]) << 16 | static_cast<uint32_t>(position[3]) << 24;
    if (cursor != nullptr) *cursor = position + 4;
    return value;
}

// 0 to 65535.
inline int get_le16(const uint8_t* position, const uint8_t** cursor = nullptr) {
    const int value = position[0] | position[1] << 8;
    if (cursor != nullptr) *cursor = position + 2;
    return value;
}
