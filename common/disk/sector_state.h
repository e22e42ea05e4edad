// What a disk image says of each sector it holds, for the forms that keep
// more than the data (a flux or bit-stream image, an archive's sector
// flags). Only a sector a program reads can make its run fail; the others
// are never looked at.
#pragma once

#include <cstdint>

enum class SectorState : uint8_t {
    good = 0,
    missing,         // no ID field names it
    no_data_field,   // its ID field is there, its data field is not
    data_crc_error,  // its data is there, with a CRC that does not hold
    deleted_data,    // its data field carries the deleted-data mark
};

// The state in a message: "no ID field", "data field CRC error", ...
constexpr const char* describe_sector_state(SectorState state) {
    switch (state) {
    case SectorState::missing:
        return "no ID field";
    case SectorState::no_data_field:
        return "no data field";
    case SectorState::data_crc_error:
        return "data field CRC error";
    case SectorState::deleted_data:
        return "deleted data mark";
    case SectorState::good:
        break;
    }
    return "read";
}
