// karsvik on the other forms of the sample disk: each form written from the
// plain sectors, read back by MAME's floptool to the same sectors, and drawn
// by karsvik into the same maps as the FDI image; damaged D88 images refused
// with the reason.
#include <gtest/gtest.h>

#include <array>
#include <functional>

#include "disk/fat12.h"
#include "hfe_writer.h"
#include "image/bitmap.h"
#include "image_forms.h"
#include "maps/map_rows.h"
#include "pc98_sample.h"
#include "test_support.h"

using namespace pc98;

namespace {

using Maps = std::array<std::vector<uint8_t>, map_count>;
using Disk = std::vector<uint8_t>;
using Writer = std::function<std::vector<uint8_t>(const Disk&, const fat12::DiskFormat&)>;

struct Form {
    const char* file;      // the image's name
    const char* floptool;  // floptool's name of the form (null: floptool does not read it)
    Writer write;
};

std::vector<uint8_t> make_hfe(const Disk& disk, const fat12::DiskFormat& format, const hfe::HfeOptions& options = {}) {
    return hfe::make_hfe_image(disk, hfe::pc98_disk_geometry(format.size / 1024), options);
}

const Form forms[] = {
    {"plain.d88", "d88", [](const Disk& d, const fat12::DiskFormat& f) { return make_d88_image(d, f); }},
    {"shuffled.d88", "d88",
     [](const Disk& d, const fat12::DiskFormat& f) { return make_d88_image(d, f, {true, true}); }},
    {"r0.nfd", "nfd", [](const Disk& d, const fat12::DiskFormat& f) { return make_nfd_r0_image(d, f); }},
    {"r1.nfd", "nfd", [](const Disk& d, const fat12::DiskFormat& f) { return make_nfd_r1_image(d, f); }},
    {"small.fdi", "pc98_fdi", [](const Disk& d, const fat12::DiskFormat& f) { return make_fdi_image(d, f, 256); }},
    {"large.fdi", "pc98_fdi", [](const Disk& d, const fat12::DiskFormat& f) { return make_fdi_image(d, f, 8192); }},
    {"disk.dip", "dip", [](const Disk& d, const fat12::DiskFormat& f) { return make_dip_image(d, f); }},
    {"disk.dcp", "dcx", [](const Disk& d, const fat12::DiskFormat& f) { return make_dcp_image(d, f); }},
    {"disk.hdm", "pc98", [](const Disk& d, const fat12::DiskFormat&) { return d; }},
    {"disk.hfe", "hfe", [](const Disk& d, const fat12::DiskFormat& f) { return make_hfe(d, f); }},
    // floptool reads no HFE v3, nor a track whose first sector runs over its end.
    {"v3.hfe", nullptr, [](const Disk& d, const fat12::DiskFormat& f) { return make_hfe(d, f, {.v3 = true}); }},
    {"rotated.hfe", nullptr,
     [](const Disk& d, const fat12::DiskFormat& f) { return make_hfe(d, f, {.rotate_cells = 16 * 700}); }},
};

// The maps of `maps` that are not those of `expected`, by name ("" when
// all are the same).
std::string differing_maps(const Maps& maps, const Maps& expected) {
    std::string names;
    for (int i = 0; i < map_count; ++i) {
        if (maps[i] == expected[i]) continue;
        names += std::string(names.empty() ? "" : ", ") + map_rows[i].bmp_name;
        if (maps[i].empty()) names += " (missing)";
    }
    return names;
}

class KarsvikForms : public testing::Test {
protected:
    static void SetUpTestSuite() {
        suite_ = new TempDir;
        plain_ = new Maps;
        const std::string fdi = suite_->file("sample.fdi");
        if (write_sample_release(fdi.c_str()) != 0) return;
        const std::vector<uint8_t> bytes = read_bytes(fdi);
        disk_ = new Disk(bytes.begin() + fdi_header, bytes.end());
        ready_ = render(fdi, *plain_).empty();
    }
    static void TearDownTestSuite() {
        delete disk_;
        delete plain_;
        delete suite_;
    }
    void SetUp() override { ASSERT_TRUE(ready_) << "the sample image or the plain run failed"; }

    // karsvik -d `image` in a folder of its own: its output, and the maps.
    // Without `status` the run must succeed; a run that does not says how
    // it ended and what it wrote to standard error.
    static std::string render(const std::string& image, Maps& maps, int* status = nullptr) {
        TempDir dir;
        RunResult result = run_program(e2e::program(KARSVIK), {"-d", image}, dir.path().string());
        if (status != nullptr) *status = result.status;
        else EXPECT_EQ(result.status, 0) << image << ": standard error:\n" << result.errors;
        for (int i = 0; i < map_count; ++i) {
            std::error_code missing;
            if (fs::exists(dir.file(map_rows[i].bmp_name), missing)) maps[i] = read_bytes(dir.file(map_rows[i].bmp_name));
        }
        return result.output;
    }

    // floptool's plain sectors of `image`, or empty when it cannot read it.
    std::vector<uint8_t> floptool_sectors(const std::string& image, const char* form) {
        const std::string raw = dir_.file("floptool.hdm");
        std::error_code ignored;
        fs::remove(raw, ignored);
        if (!run_tool({"floptool", "flopconvert", form, "pc98", image, raw})) return {};
        return read_bytes(raw);
    }

    TempDir dir_;
    static TempDir* suite_;
    static Maps* plain_;
    static Disk* disk_;
    static bool ready_;
};

TempDir* KarsvikForms::suite_ = nullptr;
Maps* KarsvikForms::plain_ = nullptr;
Disk* KarsvikForms::disk_ = nullptr;
bool KarsvikForms::ready_ = false;

TEST_F(KarsvikForms, EveryFormDrawsTheMapsOfTheFdi) {
    const bool floptool = have_tool("floptool");
    for (const Form& form : forms) {
        SCOPED_TRACE(form.file);
        const std::string image = dir_.file(form.file);
        write_bytes(image, form.write(*disk_, fat12::disk_formats[0]));
        if (floptool && form.floptool != nullptr) {
            EXPECT_TRUE(floptool_sectors(image, form.floptool) == *disk_) << "floptool reads otherwise";
        }
        Maps maps;
        EXPECT_EQ(render(image, maps), "");
        EXPECT_EQ(differing_maps(maps, *plain_), "");
    }
    if (!floptool) GTEST_SKIP() << "floptool (mame-tools) missing: the forms were not checked against it";
}

// The two 512-byte-sector formats, made by mkfs.fat and mcopy, in the forms
// that find their geometry from the sectors' IDs and sizes.
TEST_F(KarsvikForms, DoubleDensityDisksInEveryForm) {
    if (!have_tool("mkfs.fat") || !have_tool("mcopy")) GTEST_SKIP() << "mkfs.fat or mtools missing";
    GameFiles game;
    ASSERT_TRUE(sample_files(dir_, game));
    for (int geometry : {1, 2}) {
        SCOPED_TRACE(geometry);
        const fat12::DiskFormat& format = fat12::disk_formats[geometry];
        const std::string raw = dir_.file("dd.img");
        std::error_code ignored;
        fs::remove(raw, ignored);
        ASSERT_TRUE(make_raw_fat(raw, geometry));
        for (const auto& [name, bytes] : game.files) {
            write_bytes(dir_.file("part"), bytes);
            ASSERT_TRUE(mcopy_in(raw, dir_.file("part"), name));
        }
        const Disk disk = read_bytes(raw);
        const std::string fdi = dir_.file("dd.fdi");
        make_fdi(raw, fdi);
        Maps reference;
        ASSERT_EQ(render(fdi, reference), "");
        for (const Form& form : forms) {
            if (form.floptool != nullptr && std::string(form.floptool) == "dip") continue;  // DIP images hold 1.25 MB disks only
            SCOPED_TRACE(form.file);
            const std::string image = dir_.file(form.file);
            write_bytes(image, form.write(disk, format));
            // The bit-stream forms are checked at both data rates. floptool
            // knows no 640 KB disk: of it, it reads the first 40 cylinders.
            if (form.floptool != nullptr && std::string(form.floptool) == "hfe" && have_tool("floptool")) {
                Disk expected = disk;
                if (geometry == 2) expected.resize(disk.size() / 2);
                EXPECT_TRUE(floptool_sectors(image, form.floptool) == expected) << "floptool reads otherwise";
            }
            Maps maps;
            EXPECT_EQ(render(image, maps), "");
            EXPECT_EQ(differing_maps(maps, reference), "");
        }
    }
}

TEST_F(KarsvikForms, DamagedImagesAreRefusedWithTheReason) {
    const fat12::DiskFormat& format = fat12::disk_formats[0];
    const std::vector<uint8_t> d88 = make_d88_image(*disk_, format);
    struct Case {
        const char* name;
        std::function<void(std::vector<uint8_t>&)> damage;
        std::string why;
    };
    const Case cases[] = {
        {"missing.d88", [&](std::vector<uint8_t>& b) { b[d88_sector_header_at(format, 9, 2) + 2] = 0x30; },
         "D88 image: cylinder 4 head 1 sector 3 is missing"},
        {"size.d88", [&](std::vector<uint8_t>& b) { b[d88_sector_header_at(format, 20, 5) + 3] = 2; },
         "D88 image: cylinder 10 head 0 sector 6 has the size code of 512 bytes but 1024 bytes of data"},
        // The last sector of a track, so that the track's other sectors are still found.
        {"short.d88",
         [&](std::vector<uint8_t>& b) {
             const size_t header = d88_sector_header_at(format, 3, 7);
             b[header + 3] = 2;
             put_le16(b.data() + header + 14, 512);
         },
         "D88 image: cylinder 1 head 1 sector 8 holds 512 bytes, 1024 expected"},
        {"offset.d88",
         [&](std::vector<uint8_t>& b) { put_le32(b.data() + d88_track_entry_at(7), static_cast<uint32_t>(b.size() + 16)); },
         "D88 image: track 7 starts at 0x" + [&] {
             char hex[32];
             std::snprintf(hex, sizeof hex, "%zX", d88.size() + 16);
             return std::string(hex);
         }() + ", outside the disk's 0x" + [&] {
             char hex[32];
             std::snprintf(hex, sizeof hex, "%zX", d88.size());
             return std::string(hex);
         }() + " bytes"},
        {"text.img", [](std::vector<uint8_t>& b) { b.assign(1000, 'x'); },
         "1000 bytes: no D88, NFD or FDI header, and not a 1.25 MB, 720 KB or 640 KB disk, bare or behind a DCP "
         "or DIP header"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<uint8_t> bytes = d88;
        c.damage(bytes);
        const std::string image = dir_.file(c.name);
        write_bytes(image, bytes);
        Maps maps;
        int status = 0;
        EXPECT_EQ(render(image, maps, &status), "unsupported image '" + image + "'\n" + c.why +
                                                    "\nerror: read disk image '" + image +
                                                    "'\nerror: read shapes from disk image\n");
        EXPECT_EQ(status, 1);
        EXPECT_TRUE(maps == Maps{});
    }
}

// The cylinder, head and sector of the first sector of a root-directory file.
hfe::Chs first_sector_of(const Disk& disk, const char* name) {
    fat12::DiskImage image;
    if (fat12::attach_disk_data(image, PageBuffer(disk.begin(), disk.end()), 0, fat12::disk_formats[0]) != 0) return {};
    const fat12::DirEntry entry = fat12::get_dir_entry(image, fat12::find_root_entry(image, name, 1));
    int32_t c = 0, h = 0, r = 0;
    fat12::cluster_to_chs(image, entry.first_cluster, &c, &h, &r);
    return {c, h, r};
}

// The cylinder, head and sector of the last free cluster's first sector.
hfe::Chs free_sector_of(const Disk& disk) {
    fat12::DiskImage image;
    if (fat12::attach_disk_data(image, PageBuffer(disk.begin(), disk.end()), 0, fat12::disk_formats[0]) != 0) return {};
    int32_t c = 0, h = 0, r = 0;
    for (int32_t cluster = image.cluster_count + 1; cluster >= 2; --cluster) {
        if (fat12::fat_next(image, cluster) == 0) {
            fat12::cluster_to_chs(image, cluster, &c, &h, &r);
            break;
        }
    }
    return {c, h, r};
}

// A sector the run needs, missing, with a bad CRC or a deleted-data mark,
// fails the read that needs it after one line; the same faults on sectors
// nobody reads (the second FAT, a free cluster) change nothing; a cut file
// is refused.
TEST_F(KarsvikForms, DamagedHfeImages) {
    const hfe::Chs map = first_sector_of(*disk_, "MAP.DAT");
    ASSERT_GT(map.sector, 0);
    const std::string where = "cylinder/head/sector (" + std::to_string(map.cylinder) + "/" +
                              std::to_string(map.head) + "/" + std::to_string(map.sector) + "): ";
    const hfe::Chs second_fat = {0, 0, 4};
    const hfe::Chs free = free_sector_of(*disk_);
    ASSERT_GT(free.sector, 0);
    struct Case {
        const char* name;
        hfe::HfeOptions options;
        std::string line;  // "" for a run that succeeds
    };
    const Case cases[] = {
        {"missing.hfe", {.missing = {map}}, where + "no ID field"},
        {"crc.hfe", {.bad_data_crc = {map}}, where + "data field CRC error"},
        {"deleted.hfe", {.deleted = {map}}, where + "deleted data mark"},
        {"unread.hfe", {.missing = {second_fat}, .bad_data_crc = {free}}, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string image = dir_.file(c.name);
        write_bytes(image, make_hfe(*disk_, fat12::disk_formats[0], c.options));
        Maps maps;
        int status = 0;
        const std::string output = render(image, maps, &status);
        if (c.line.empty()) {
            EXPECT_EQ(status, 0);
            EXPECT_EQ(output, "");
            EXPECT_EQ(differing_maps(maps, *plain_), "");
            continue;
        }
        EXPECT_EQ(output, c.line + "\nerror: read disk image '" + image + "/MAP.DAT'\nerror: read image file '" +
                              image + "'\n");
        EXPECT_EQ(status, 1);
    }
    // Cut inside the eleventh track.
    std::vector<uint8_t> cut = make_hfe(*disk_, fat12::disk_formats[0]);
    const size_t track_bytes = (cut.size() - 1024) / 77;
    cut.resize(1024 + 10 * track_bytes + 100);
    const std::string image = dir_.file("cut.hfe");
    write_bytes(image, cut);
    Maps maps;
    int status = 0;
    EXPECT_EQ(render(image, maps, &status), "unsupported image '" + image +
                                                "'\nHFE image: track 10 lies past the end of the file\nerror: read "
                                                "disk image '" + image + "'\nerror: read shapes from disk image\n");
    EXPECT_EQ(status, 1);
}

}  // namespace
