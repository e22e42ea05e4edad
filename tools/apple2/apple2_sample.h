// A made-up Apple II release of the game for demos and tests: two DOS 3.3
// disk images with a SHAPES file of procedurally drawn hi-res tiles and the
// MAP and MON files of all 31 maps. Everything is deterministic.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "dos33.h"
#include "sample_variant.h"

namespace apple2 {

// One file as it will stand in the catalog. `data` is the whole file as
// stored, length header included.
struct SampleFile {
    std::string name;
    uint8_t file_type = 0x04;
    std::vector<uint8_t> data;
    bool deleted = false;
};

struct SampleDisk {
    std::vector<SampleFile> files;
    int tracks = 35;
    bool loop_catalog = false;  // the last catalog sector links back to 17/15
};

// A binary file (type 0x04): load address, recorded length, the data. The
// recorded length is the data's size unless given.
SampleFile make_binary_file(const std::string& name, const std::vector<uint8_t>& data, int recorded_length = -1,
                            uint16_t load_address = 0x4000);

// The disk as an image file in DOS 3.3 order or ProDOS order:
// tracks x 4,096 bytes, the catalog on track 17 from sector 15 down.
std::vector<uint8_t> build_dos33_image(const SampleDisk& disk, SectorOrder order);

// The sample's contents (the disks and the shapes also of another variant).
std::vector<uint8_t> make_shape_data(const sample::Release& release = {});  // 2,048 bytes of hi-res tile lines
std::vector<uint8_t> make_map_codes(int map_index);    // 4,096 tile codes of catalogue entry i
std::vector<uint8_t> make_monster_table(int map_index);  // its 256-byte monster table
SampleDisk make_player_disk(const sample::Release& release = {});
SampleDisk make_galactic_disk(const sample::Release& release = {});

// Writes `bytes` to `path`; returns 0 or -1.
int write_file_bytes(const std::string& path, const std::vector<uint8_t>& bytes);

// Writes U2Master.dsk and U2Galaxy.dsk into `directory` in `order`. Returns
// 0, or 1 after an error line on standard output.
int write_sample_release(const std::string& directory, SectorOrder order, const sample::Release& release = {});

}  // namespace apple2
