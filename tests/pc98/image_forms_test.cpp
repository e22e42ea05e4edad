// karsvik on the other forms of the sample disk: each form written from the
// plain sectors, read back by MAME's floptool to the same sectors, and drawn
// by karsvik into the same maps as the FDI image; damaged D88, IMD, TD0 and
// HFE images refused with the reason; the sectors IMD, TD0 and HFE images
// mark reported when a file read lies on them.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <functional>

#include "disk/fat12.h"
#include "hfe_writer.h"
#include "image/bitmap.h"
#include "image_forms.h"
#include "maps/map_rows.h"
#include "pc98_sample.h"
#include "test_support.h"
#include "track_writers.h"

using namespace pc98;

namespace {

using Maps = std::array<std::vector<uint8_t>, map_count>;
using Disk = std::vector<uint8_t>;
using Writer = std::function<std::vector<uint8_t>(const Disk&, const fat12::DiskFormat&)>;

track_image::DiskGeometry geometry_of(const fat12::DiskFormat& f) {
    return {f.cylinders, f.heads, f.sectors_per_track, f.bytes_per_sector};
}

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
    {"disk.imd", "imd", [](const Disk& d, const fat12::DiskFormat& f) { return track_image::make_imd_image(d, geometry_of(f)); }},
    {"plain.td0", "td0",
     [](const Disk& d, const fat12::DiskFormat& f) { return track_image::make_td0_image(d, geometry_of(f), false); }},
    {"lzhuf.td0", "td0",
     [](const Disk& d, const fat12::DiskFormat& f) { return track_image::make_td0_image(d, geometry_of(f), true); }},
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

// A sector the run needs with a bad data CRC or the deleted-data mark is
// reported once and read as the image holds it; the same marks on sectors
// nobody reads (the second FAT, a free cluster) change nothing; a sector
// missing from its track, or a cut file, refuses the image.
TEST_F(KarsvikForms, DamagedHfeImages) {
    const hfe::Chs map = first_sector_of(*disk_, "MAP.DAT");
    ASSERT_GT(map.sector, 0);
    const std::string where = "cylinder " + std::to_string(map.cylinder) + " head " + std::to_string(map.head) +
                              " sector " + std::to_string(map.sector);
    const hfe::Chs second_fat = {0, 0, 4};
    const hfe::Chs free = free_sector_of(*disk_);
    ASSERT_GT(free.sector, 0);
    struct Case {
        const char* name;
        hfe::HfeOptions options;
        const char* line;  // after the place; "" for a run that prints nothing
    };
    const Case cases[] = {
        {"crc.hfe", {.bad_data_crc = {map}}, ": data error"},
        {"deleted.hfe", {.deleted = {map}}, ": deleted data"},
        {"unread.hfe", {.bad_data_crc = {free}, .deleted = {second_fat}}, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string image = dir_.file(c.name);
        write_bytes(image, make_hfe(*disk_, fat12::disk_formats[0], c.options));
        Maps maps;
        int status = 0;
        const std::string output = render(image, maps, &status);
        EXPECT_EQ(status, 0);
        EXPECT_EQ(output, *c.line == 0 ? std::string() : where + c.line + " '" + image + "'\n");
        EXPECT_EQ(differing_maps(maps, *plain_), "");
    }
    {
        const std::string image = dir_.file("missing.hfe");
        write_bytes(image, make_hfe(*disk_, fat12::disk_formats[0], {.missing = {map}}));
        Maps maps;
        int status = 0;
        EXPECT_EQ(render(image, maps, &status), "unsupported image '" + image + "'\nHFE image: " + where +
                                                    " is missing\nerror: read disk image '" + image +
                                                    "'\nerror: read shapes from disk image\n");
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

namespace {

// The first sector of `name` on the disk, and a sector no file uses, as
// disk sector numbers.
struct Places {
    int map_dat = -1;
    int free = -1;
};

Places find_places(const Disk& disk, const fat12::DiskFormat& format) {
    fat12::DiskImage image;
    PageBuffer bytes(disk.begin(), disk.end());
    Places places;
    if (fat12::attach_disk_data(image, std::move(bytes), 0, format) != 0) return places;
    const int64_t entry = fat12::find_root_entry(image, "MAP.DAT", 1);
    if (entry < 0) return places;
    places.map_dat = fat12::cluster_to_sector(image, fat12::get_dir_entry(image, entry).first_cluster);
    for (int32_t cluster = image.cluster_count + 1; cluster >= 2 && places.free < 0; --cluster)
        if (fat12::fat_next(image, cluster) == 0) places.free = fat12::cluster_to_sector(image, cluster);
    return places;
}

track_image::SectorChange change_at(const fat12::DiskFormat& f, int sector, int mark) {
    return {sector / (f.heads * f.sectors_per_track), sector / f.sectors_per_track % f.heads,
            sector % f.sectors_per_track + 1, mark};
}

std::string chs(const fat12::DiskFormat& f, int sector) {
    const track_image::SectorChange at = change_at(f, sector, 0);
    return "cylinder " + std::to_string(at.cylinder) + " head " + std::to_string(at.head) + " sector " +
           std::to_string(at.sector);
}

}  // namespace

// A mark on a sector a file read lies on (the root directory's, MAP.DAT's)
// is reported once, on the first read that needs it, and the sector reads as
// the image holds it; a mark on a free sector is nobody's concern.
TEST_F(KarsvikForms, MarkedSectorsAreReportedOnceWhenRead) {
    const fat12::DiskFormat& format = fat12::disk_formats[0];
    const Places places = find_places(*disk_, format);
    ASSERT_GE(places.map_dat, 0);
    ASSERT_GE(places.free, 0);
    const int root = format.root_dir_start;
    using track_image::SectorMark;
    for (bool imd : {true, false}) {
        SCOPED_TRACE(imd ? "IMD" : "TD0");
        const auto write = [&](std::vector<track_image::SectorChange> changes) {
            const std::string image = dir_.file(imd ? "marked.imd" : "marked.td0");
            track_image::TrackWriterOptions options;
            options.changes = std::move(changes);
            write_bytes(image, imd ? track_image::make_imd_image(*disk_, geometry_of(format), options)
                                   : track_image::make_td0_image(*disk_, geometry_of(format), true, options));
            return image;
        };
        std::string image = write({change_at(format, root, track_image::mark_data_error),
                                   change_at(format, places.map_dat, track_image::mark_deleted),
                                   change_at(format, places.free, track_image::mark_unavailable)});
        Maps maps;
        EXPECT_EQ(render(image, maps), chs(format, root) + ": data error '" + image + "'\n" +
                                           chs(format, places.map_dat) + ": deleted data '" + image + "'\n");
        EXPECT_EQ(differing_maps(maps, *plain_), "");

        // Data the image could not read is zeros: the run goes on, its maps
        // show the loss.
        image = write({change_at(format, places.map_dat, track_image::mark_unavailable)});
        Maps lost;
        EXPECT_EQ(render(image, lost),
                  chs(format, places.map_dat) + ": unavailable in the image, read as zeros '" + image + "'\n");
        EXPECT_NE(differing_maps(lost, *plain_), "");
    }
}

TEST_F(KarsvikForms, DamagedTrackImagesAreRefusedWithTheReason) {
    const fat12::DiskFormat& format = fat12::disk_formats[0];
    const track_image::DiskGeometry geometry = geometry_of(format);
    std::vector<size_t> imd_tracks;
    std::vector<size_t> td0_tracks;
    const std::vector<uint8_t> imd = track_image::make_imd_image(*disk_, geometry, {{}, true, &imd_tracks});
    const std::vector<uint8_t> td0 = track_image::make_td0_image(*disk_, geometry, false, {{}, true, &td0_tracks});
    const std::vector<uint8_t> lzhuf = track_image::make_td0_image(*disk_, geometry, true);
    const track_image::TrackWriterOptions hole{{{4, 1, 3, -1}}};
    struct Case {
        const char* name;
        std::vector<uint8_t> bytes;
        std::string why;
    };
    std::vector<uint8_t> imd_cut(imd.begin(), imd.begin() + static_cast<std::ptrdiff_t>(imd_tracks[30] + 100));
    std::vector<uint8_t> imd_size = imd;
    imd_size[imd_tracks[20] + 4] = 2;  // 512-byte sectors on a track of 1,024-byte ones
    std::vector<uint8_t> td0_cut(td0.begin(), td0.begin() + static_cast<std::ptrdiff_t>(12 + td0_tracks[30] + 100));
    std::vector<uint8_t> td0_size = td0;
    td0_size[12 + td0_tracks[20] + 4 + 3] = 2;  // the first sector's ID, a 512-byte size code
    std::vector<uint8_t> lzhuf_cut(lzhuf.begin(), lzhuf.begin() + static_cast<std::ptrdiff_t>(lzhuf.size() / 2));
    // Where the decompressed data of the cut stream end depends on the
    // compression; the message names the track it ends in, whichever.
    const std::string lzhuf_why = "TD0 (advanced compression) image: the decompressed data end inside the track at byte ";
    const Case cases[] = {
        {"hole.imd", track_image::make_imd_image(*disk_, geometry, hole), "IMD image: cylinder 4 head 1 sector 3 is missing"},
        {"cut.imd", imd_cut,
         "IMD image: the file ends inside the track at byte " + std::to_string(imd_tracks[30]) + " (cylinder 15 head 0)"},
        // Read as 512-byte sectors, the track's data runs into what is no
        // sector record.
        {"size.imd", imd_size, "IMD image: cylinder 10 head 0 sector 5: sector record type 101"},
        {"hole.td0", track_image::make_td0_image(*disk_, geometry, false, hole),
         "TD0 image: cylinder 4 head 1 sector 3 is missing"},
        {"cut.td0", td0_cut,
         "TD0 image: the file ends inside the track at byte " + std::to_string(12 + td0_tracks[30]) +
             " (cylinder 15 head 0)"},
        {"size.td0", td0_size, "TD0 image: cylinder 10 head 0 sector 1: more data than the 512 bytes of its size code"},
        {"cut-lzhuf.td0", lzhuf_cut, lzhuf_why},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string image = dir_.file(c.name);
        write_bytes(image, c.bytes);
        Maps maps;
        int status = 0;
        const std::string output = render(image, maps, &status);
        const std::string expected = "unsupported image '" + image + "'\n" + c.why;
        if (c.why == lzhuf_why) {
            EXPECT_EQ(output.substr(0, expected.size()), expected);
            EXPECT_EQ(std::count(output.begin(), output.end(), '\n'), 4);
        } else {
            EXPECT_EQ(output, expected + "\nerror: read disk image '" + image + "'\nerror: read shapes from disk image\n");
        }
        EXPECT_EQ(status, 1);
        EXPECT_TRUE(maps == Maps{});
    }
}
