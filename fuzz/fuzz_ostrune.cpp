// ostrune's whole run on a damaged copy of the sample game directory, with
// its maps written into a scratch folder of their own (through links to
// /dev/null).
//
// Input: one byte of options (bit 0 --cga, bit 1 -n, bit 2 --no-mon-files,
// bit 3 --ignore-diff, bit 4 -t, bit 5 -s with the sample's shape bitmap,
// bits 6-7 both set: no --overwrite, so the run is asked and told no), one
// byte choosing the maps (chosen_maps in fuzz_support.h), then patch
// records (fuzz_support.h) over the game's files: the 31 MAP files, the 31
// MON files, the two executables and the shape bitmap, in that order.
#include <string>
#include <vector>

#include "catalogue.h"
#include "fuzz_support.h"
#include "pc_sample.h"
#include "run.h"

using namespace pc;

namespace {

std::vector<Overlay> files;
std::string game_dir;
std::string work_dir;

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    silence_stdout();
    game_dir = scratch_path("game");
    work_dir = null_maps_dir();
    const std::string shapes = game_dir + "/shapes.bmp";
    if (write_sample_release(game_dir, shapes.c_str()) != 0) std::abort();
    std::vector<std::string> names;
    for (const MapEntry& entry : map_catalogue) names.emplace_back(entry.map_file);
    for (const MapEntry& entry : map_catalogue) names.emplace_back(entry.mon_file);
    names.insert(names.end(), {"ULTIMAII.EXE", "U2EGA.EXE", "shapes.bmp"});
    files.resize(names.size());
    for (size_t i = 0; i < names.size(); ++i) {
        const std::string path = game_dir + "/" + names[i];
        make_overlay(files[i], read_whole_file(path), path);
    }
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 2) return 0;
    const uint8_t options = data[0];
    apply_patches(data + 2, size - 2, files);

    Settings settings;
    settings.data_path = game_dir.c_str();
    const std::string shapes = game_dir + "/shapes.bmp";
    settings.cga = options & 1;
    settings.run.render.no_npcs = ((options >> 1) & 1) != 0;
    settings.run.render.no_mon_files = ((options >> 2) & 1) != 0;
    settings.run.render.ignore_diff = ((options >> 3) & 1) != 0;
    settings.run.render.time_doors = ((options >> 4) & 1) != 0;
    if (options & 0x20) {
        settings.use_shape_bitmap = 1;
        settings.shape_path = shapes.c_str();
    }
    settings.run.overwrite = (options >> 6) != 3;
    const std::string maps = chosen_maps(data[1]);
    if (!maps.empty()) settings.run.maps.push_back(maps.c_str());
    in_directory(work_dir, [&] { return run_ostrune(settings); });

    // The next run starts from the sample again.
    for (Overlay& file : files) restore_overlay(file);
    return 0;
}
