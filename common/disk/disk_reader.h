// The shape of a disk-image reader, the same in the three programs: each
// form an image file comes in has an identify (is this file mine? decided
// from its bytes alone, printing nothing) and a load (give me the sectors:
// the form's checks and messages, and the disk as the file-system reader
// wants it). A program keeps its readers as one constexpr table, tried in
// order: the first whose identify says yes loads the file, and its failure
// is the file's. A new form is one small reader and one row.
//
//   constexpr std::array<DiskReader<const char*, LoadForm>, 2> readers = {{
//       {"D88", identify_d88, load_d88},
//       {"raw", identify_raw, load_plain},
//   }};
//   if (const auto* reader = find_disk_reader(readers, bytes)) reader->load(...);
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

using IdentifyDisk = bool(std::span<const uint8_t> bytes);

// `form` names the form: its name in messages, or the program's own value
// for it. `Load` is the program's load function type.
template <class Form, class Load>
struct DiskReader {
    Form form;
    IdentifyDisk* identify;
    Load* load;
};

// The first reader that identifies `bytes`, or null.
template <class Form, class Load, std::size_t N>
constexpr const DiskReader<Form, Load>* find_disk_reader(const std::array<DiskReader<Form, Load>, N>& readers,
                                                         std::span<const uint8_t> bytes) {
    for (const DiskReader<Form, Load>& reader : readers) {
        if (reader.identify(bytes)) return &reader;
    }
    return nullptr;
}
