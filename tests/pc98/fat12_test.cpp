/*
 * Tests a FAT12 reader and writer for floppy images against disks that mkfs.fat and mtools
 * produce, and feeds it broken data. open_disk_image holds the whole file in memory together with
 * a decoded FAT; lookups then give byte offsets into that memory, and reads follow cluster chains
 * through the FAT. Tests that damage an image patch the bytes in memory, and after a change to the
 * FAT bytes load_fat must run again. Failures are checked by return value and by the messages on
 * stdout. Tests that need no external tools cover names, formatting, arithmetic and unsupported
 * image sizes.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <map>

#include "disk/fat12.h"
#include "test_support.h"

using namespace fat12;

using testing::internal::CaptureStdout;
using testing::internal::GetCapturedStdout;

namespace {

constexpr int32_t cluster_bytes = 1024;  // all three formats

// A disk made by mkfs.fat and filled by mcopy: A, B and C in turn, B
// deleted, then D (5 clusters) fills B's hole and runs on behind C, so its
// chain is fragmented; a filler takes every cluster but the last two, which
// go to E; Z is empty.
struct RealDisk {
    std::string fdi;
    std::map<std::string, std::vector<uint8_t>> files;
};

bool build_real_disk(const TempDir& dir, int geometry, RealDisk& disk) {
    const std::string raw = dir.file("disk.img");
    if (!make_raw_fat(raw, geometry)) return false;
    const int32_t cluster_count = (disk_formats[geometry].total_sectors - disk_formats[geometry].data_start) /
                                  disk_formats[geometry].sectors_per_cluster;
    auto add = [&](const std::string& name, size_t size, uint32_t seed) {
        disk.files[name] = pattern_bytes(size, seed);
        write_bytes(dir.file(name), disk.files[name]);
        return mcopy_in(raw, dir.file(name), name);
    };
    // The order of these steps makes the layout. With clusters of 1024 bytes A takes 3, B 2 and C
    // 1, so counting from cluster 2 A has 2 to 4, B 5 and 6, and C 7; D then gets 5, 6, 8, 9 and
    // 10.
    bool ok = add("A.BIN", 3000, 1) && add("B.BIN", 2048, 2) && add("C.BIN", 10, 3);
    ok = ok && run_tool({"mdel", "-i", raw, "::B.BIN"});
    disk.files.erase("B.BIN");
    ok = ok && add("D.BIN", 5000, 4);
    // Nine clusters are in use here (A 3, C 1, D 5) and two stay free for E, whose 1500 bytes need
    // both. With 1221 clusters the filler takes 1210.
    ok = ok && add("FILLER", static_cast<size_t>(cluster_count - 2 - 9) * cluster_bytes, 5);
    ok = ok && add("E.BIN", 1500, 6) && add("Z.BIN", 0, 7);
    if (!ok) return false;
    disk.fdi = dir.file("disk.fdi");
    make_fdi(raw, disk.fdi);
    return true;
}

// A macro and not a function, because GTEST_SKIP returns from the function it stands in, and that
// has to be the test body.
#define REQUIRE_FAT_TOOLS()                                              \
    if (!have_tool("mkfs.fat") || !have_tool("mcopy")) GTEST_SKIP() << "mkfs.fat or mtools missing"

// Finds a root directory entry by its ordinary name; cluster 0 stands for the root. EXPECT is used
// because the ASSERT macros need a void function, so a miss is reported and an empty DirEntry
// returned.
DirEntry entry_of(const DiskImage& image, const char* name) {
    char dir_name[12];
    EXPECT_EQ(make_dir_name(dir_name, name), 0);
    int64_t offset = find_dir_entry(image, 0, image.format.root_dir_entries, dir_name, 0);
    EXPECT_GE(offset, 0) << name;
    return offset < 0 ? DirEntry{} : get_dir_entry(image, offset);
}

// The shared disk of the tests below: the first format.
class Fat12Disk : public testing::Test {
protected:
    static void SetUpTestSuite() {
        dir_ = new TempDir;
        disk_ = new RealDisk;
        built_ = have_tool("mkfs.fat") && have_tool("mcopy") && build_real_disk(*dir_, 0, *disk_);
    }
    static void TearDownTestSuite() {
        delete disk_;
        delete dir_;
    }
    void SetUp() override {
        if (!built_) GTEST_SKIP() << "mkfs.fat or mtools missing";
        CaptureStdout();
        // Each test gets a freshly loaded image, so patches to its bytes or FAT end with that
        // test. A failed ASSERT here also keeps the test body from running.
        ASSERT_EQ(open_disk_image(image_, disk_->fdi.c_str(), fdi_header), 0);
        ASSERT_EQ(GetCapturedStdout(), "");
    }
    // Patches the first FAT of the in-memory image.
    void set_fat(int cluster, int value) {
        size_t fat_offset = static_cast<size_t>(sector_byte_offset(image_, image_.format.fat_start));
        set_fat12(image_.image_data, fat_offset, cluster, value);
        // Decodes the FAT again, so that image_.fat agrees with the patched bytes.
        ASSERT_EQ(load_fat(image_), 0);
    }
    static TempDir* dir_;
    static RealDisk* disk_;
    static bool built_;
    DiskImage image_;
};
TempDir* Fat12Disk::dir_ = nullptr;
RealDisk* Fat12Disk::disk_ = nullptr;
bool Fat12Disk::built_ = false;

}  // namespace

class RealFat12 : public testing::TestWithParam<int> {};

TEST_P(RealFat12, ReadsEveryFileByteExactly) {
    REQUIRE_FAT_TOOLS();
    const int geometry = GetParam();
    const DiskFormat& format = disk_formats[geometry];
    TempDir dir;
    RealDisk disk;
    ASSERT_TRUE(build_real_disk(dir, geometry, disk));

    DiskImage image;
    CaptureStdout();
    ASSERT_EQ(open_disk_image(image, disk.fdi.c_str(), fdi_header), 0);
    EXPECT_EQ(GetCapturedStdout(), "");
    EXPECT_EQ(image.file_size, fdi_header + format.size);
    EXPECT_EQ(image.format.cylinders, format.cylinders);
    EXPECT_EQ(image.format.bytes_per_sector, format.bytes_per_sector);
    EXPECT_EQ(image.format.data_start, format.data_start);
    EXPECT_EQ(image.format.sectors_per_cluster, format.sectors_per_cluster);
    // Written out rather than computed, so an error in the format table shows. For the third
    // format, 1280 sectors less the 12 before the data, two to a cluster, give 634.
    const int32_t expected_clusters[3] = {1221, 713, 634};
    EXPECT_EQ(image.cluster_count, expected_clusters[geometry]);

    for (const auto& [name, bytes] : disk.files) {
        if (bytes.empty()) continue;
        std::vector<uint8_t> buffer(bytes.size());
        CaptureStdout();
        EXPECT_EQ(read_image_file(image, name.c_str(), buffer.data(), static_cast<int32_t>(buffer.size()), 0), 0);
        EXPECT_EQ(GetCapturedStdout(), "") << name;
        EXPECT_TRUE(buffer == bytes) << name;
        EXPECT_EQ(find_image_file(image, name.c_str(), 0), static_cast<int32_t>(bytes.size()));
    }

    // D really is fragmented, and E really lies in the last two clusters.
    const DirEntry d = entry_of(image, "D.BIN");
    bool gap = false;
    // Walks D's chain while the link is a cluster number, 2 to 0xFEF; a higher value ends it. The
    // gap is the step from 6 to 8 over C's cluster, where next is not c + 1.
    for (int32_t c = d.first_cluster, next; (next = fat_next(image, c)) >= 2 && next <= 0xFEF; c = next)
        gap = gap || next != c + 1;
    EXPECT_TRUE(gap);
    const DirEntry e = entry_of(image, "E.BIN");
    // Cluster numbers start at 2, so the last one is cluster_count + 1. E starts one before it:
    // 1221 and 1222 on the first format.
    EXPECT_EQ(e.first_cluster, image.cluster_count);
    EXPECT_EQ(fat_next(image, image.cluster_count), image.cluster_count + 1);

    // An empty file reads without touching the buffer, with the warning.
    std::vector<uint8_t> buffer(4, 0xAA);
    CaptureStdout();
    EXPECT_EQ(read_image_file(image, "Z.BIN", buffer.data(), 4, 0), 0);
    EXPECT_EQ(GetCapturedStdout(), "file size mismatch 'Z.BIN' 0 != 4 ... ignored\n");
    EXPECT_EQ(buffer, std::vector<uint8_t>(4, 0xAA));

    close_disk_image(image);
    EXPECT_TRUE(image.image_data.empty() && image.fat.empty());
    EXPECT_EQ(image.cluster_count, 0);
}

INSTANTIATE_TEST_SUITE_P(ThreeFormats, RealFat12, testing::Values(0, 1, 2));

TEST(Fat12Open, RejectsWhatIsNoSupportedImage) {
    TempDir dir;
    const std::string path = dir.file("x.fdi");
    DiskImage image;
    // One byte over and one under the right size, a raw image without the header, and an empty
    // file. The same DiskImage is used in turn, so a failed open has to leave it empty.
    for (int64_t size : {int64_t{fdi_header} + 0x134000 + 1, int64_t{fdi_header} + 0x134000 - 1, int64_t{0x134000},
                         int64_t{0}}) {
        write_bytes(path, std::vector<uint8_t>(static_cast<size_t>(size), 0));
        CaptureStdout();
        EXPECT_EQ(open_disk_image(image, path.c_str(), fdi_header), -1);
        EXPECT_EQ(GetCapturedStdout(), "unsupported image '" + path + "'\n") << size;
        EXPECT_TRUE(image.image_data.empty());
        EXPECT_EQ(image.header_bytes, 0);
    }
    CaptureStdout();
    EXPECT_EQ(open_disk_image(image, dir.file("missing.fdi").c_str(), fdi_header), -1);
    EXPECT_EQ(GetCapturedStdout(), "open error '" + dir.file("missing.fdi") + "'\n");

    // The right size opens even when the FAT says nothing (all zero).
    write_bytes(path, std::vector<uint8_t>(fdi_header + 0xA0000, 0));
    CaptureStdout();
    EXPECT_EQ(open_disk_image(image, path.c_str(), fdi_header), 0);
    EXPECT_EQ(GetCapturedStdout(), "");
    EXPECT_EQ(image.cluster_count, 634);
    EXPECT_EQ(image.fat.size(), 636u);
}

TEST(Fat12Names, MakeDirName) {
    struct Case {
        const char* name;
        int result;
        const char* dir_name;
    };
    // Eight characters of name and three of extension, padded with blanks and without the dot. The
    // split is at the first dot, so A.B.C has the extension B.C, and case is kept. A part that is
    // too long fails. A first byte 0xE5 is stored as 0x05, because 0xE5 marks a deleted entry in
    // FAT directories.
    const Case cases[] = {
        {"MAP.DAT", 0, "MAP     DAT"},   {"U2TILE.BI1", 0, "U2TILE  BI1"}, {"README", 0, "README     "},
        {"A.B.C", 0, "A       B.C"},   {"ABCDEFGH.XYZ", 0, "ABCDEFGHXYZ"}, {"ABCDEFGHI", -1, nullptr},
        {"FILE.DATA", -1, nullptr},     {"map.dat", 0, "map     dat"},  {".", 0, "           "},
        {"\xE5X.Y", 0, "\x05X      Y  "},
    };
    for (const Case& c : cases) {
        char out[12];
        // The filler has no zero byte, so EXPECT_STREQ also shows that the function ends its
        // string in the twelfth byte.
        std::memset(out, '#', sizeof out);
        EXPECT_EQ(make_dir_name(out, c.name), c.result) << c.name;
        if (c.dir_name) {
            EXPECT_STREQ(out, c.dir_name) << c.name;
        }
    }
}

TEST(Fat12Formatting, DatesTimesAttributes) {
    char date[11], time[9], attributes[7];
    // Years since 1980 sit in bits 9 and up, the month in bits 5 to 8 and the day below: 10, 4, 1.
    // The next value, 0xFFFF, has month 15 and is printed as it is; fields are not checked.
    format_dir_date(date, (10 << 9) | (4 << 5) | 1);
    EXPECT_STREQ(date, "1990-04-01");
    format_dir_date(date, 0xFFFF);
    EXPECT_STREQ(date, "2107-15-31");
    // Seconds are stored halved, so 29 prints as 58.
    format_dir_time(time, (23 << 11) | (59 << 5) | 29);
    EXPECT_STREQ(time, "23:59:58");
    format_dir_attributes(attributes, 0x10);
    EXPECT_STREQ(attributes, "----d-");
    format_dir_attributes(attributes, 0x3F);
    EXPECT_STREQ(attributes, "rhsvda");
    format_dir_attributes(attributes, 0x21);
    EXPECT_STREQ(attributes, "r----a");
}

TEST(Fat12Arithmetic, SectorsClustersAndCylinders) {
    // The 1232-sector format: cluster 2 is sector 11 = cylinder 0, head 1, sector 4.
    DiskImage image;
    const DiskFormat& big = disk_formats[0];
    image.format.heads = big.heads;
    image.format.sectors_per_track = big.sectors_per_track;
    image.format.bytes_per_sector = big.bytes_per_sector;
    image.format.data_start = big.data_start;
    image.format.sectors_per_cluster = big.sectors_per_cluster;
    image.cluster_count = 1221;
    image.header_bytes = fdi_header;
    int32_t c = 0, h = 0, s = 0, within = -1;
    EXPECT_EQ(cluster_to_sector(image, 2), 11);
    // With 8 sectors a track and 2 heads, sector 11 is track 1 plus 3, which is head 1 and sector
    // 4, as sectors count from 1. The last one, 1231 = 153 * 8 + 7, is on track 153 = 76 * 2 + 1:
    // cylinder 76, head 1, sector 8.
    ASSERT_EQ(cluster_to_chs(image, 2, &c, &h, &s), 0);
    EXPECT_EQ((std::vector<int32_t>{c, h, s}), (std::vector<int32_t>{0, 1, 4}));
    EXPECT_EQ(chs_to_cluster(image, 0, 1, 4, &within), 2);
    EXPECT_EQ(within, 0);
    ASSERT_EQ(cluster_to_chs(image, 1222, &c, &h, &s), 0);  // the last cluster, sector 1231
    EXPECT_EQ((std::vector<int32_t>{c, h, s}), (std::vector<int32_t>{76, 1, 8}));
    EXPECT_EQ(chs_to_cluster(image, 76, 1, 8), 1222);
    // Valid numbers run from 2 to cluster_count + 1, here 1222; outside them the result is -1.
    EXPECT_EQ(cluster_to_sector(image, 1223), -1);
    EXPECT_EQ(cluster_to_sector(image, 1), -1);
    EXPECT_EQ(cluster_to_chs(image, 1223, &c, &h, &s), -1);
    EXPECT_EQ(sector_byte_offset(image, 11), fdi_header + 11 * 1024);

    // Two sectors a cluster (640 KB): the second sector of cluster 3.
    const DiskFormat& small = disk_formats[2];
    image.format.sectors_per_track = small.sectors_per_track;
    image.format.data_start = small.data_start;
    image.format.sectors_per_cluster = small.sectors_per_cluster;
    image.cluster_count = 634;
    // Data starts at sector 12, so cluster 3 begins at 12 + (3 - 2) * 2 = 14. Sector 15 is its
    // second half, which within reports as 1.
    EXPECT_EQ(cluster_to_sector(image, 3), 14);
    EXPECT_EQ(sector_to_cluster(image, 15, &within), 3);
    EXPECT_EQ(within, 1);
    ASSERT_EQ(cluster_to_chs(image, 3, &c, &h, &s), 0);
    EXPECT_EQ((std::vector<int32_t>{c, h, s}), (std::vector<int32_t>{0, 1, 7}));
    EXPECT_EQ(chs_to_cluster(image, 0, 1, 8, &within), 3);
    EXPECT_EQ(within, 1);
}

TEST_F(Fat12Disk, NamesMatchRegardlessOfCaseOnlyWhenAsked) {
    // Lower-case the entry of A.BIN as some tools write it.
    char dir_name[12];
    make_dir_name(dir_name, "A.BIN");
    const int64_t offset = find_dir_entry(image_, 0, image_.format.root_dir_entries, dir_name, 0);
    ASSERT_GE(offset, 0);
    std::memcpy(image_.image_data.data() + offset, "a       bin", 11);

    const std::vector<uint8_t>& a = disk_->files["A.BIN"];
    std::vector<uint8_t> buffer(a.size());
    CaptureStdout();
    EXPECT_EQ(read_image_file(image_, "A.BIN", buffer.data(), 3000, 0), -1);
    EXPECT_EQ(GetCapturedStdout(), "can't find 'A.BIN'\n");
    CaptureStdout();
    EXPECT_EQ(read_image_file(image_, "A.BIN", buffer.data(), 3000, 1), 0);
    EXPECT_EQ(GetCapturedStdout(), "");
    EXPECT_EQ(buffer, a);
    CaptureStdout();
    // The first lookup prints nothing, so the output holds the two failures in order. A name that
    // does not fit 8.3 is refused as illegal, even when case is ignored.
    EXPECT_EQ(find_image_file(image_, "c.bin", 1), 10);
    EXPECT_EQ(find_image_file(image_, "c.bin", 0), -1);
    EXPECT_EQ(find_image_file(image_, "TOOLONGNAME.BIN", 1), -1);
    EXPECT_EQ(GetCapturedStdout(), "can't find 'c.bin'\nillegal filename 'TOOLONGNAME.BIN'\n");
}

TEST_F(Fat12Disk, BufferSizeAgainstFileSize) {
    std::vector<uint8_t> buffer(3100, 0xAA);
    CaptureStdout();
    EXPECT_EQ(read_image_file(image_, "A.BIN", buffer.data(), 2999, 0), -1);
    EXPECT_EQ(GetCapturedStdout(), "file size error 'A.BIN' 3000 > 2999\n");
    CaptureStdout();
    EXPECT_EQ(read_image_file(image_, "A.BIN", buffer.data(), 3100, 0), 0);
    EXPECT_EQ(GetCapturedStdout(), "file size mismatch 'A.BIN' 3000 != 3100 ... ignored\n");
    EXPECT_TRUE(std::equal(disk_->files["A.BIN"].begin(), disk_->files["A.BIN"].end(), buffer.begin()));
    EXPECT_EQ(std::vector<uint8_t>(buffer.begin() + 3000, buffer.end()), std::vector<uint8_t>(100, 0xAA));
}

TEST_F(Fat12Disk, BrokenChainsFailAndEnd) {
    const DirEntry d = entry_of(image_, "D.BIN");
    const int32_t second = fat_next(image_, d.first_cluster);
    struct Case {
        int value;  // new FAT entry of D's second cluster
        std::string message;
    };
    // An early end mark, a free entry and the reserved 1 are refused as links. 0xFE0 is within the
    // range of cluster numbers but beyond 1222, the last on this disk, so it fails later, in the
    // conversion to a sector. The loop case builds its text from the cluster number found.
    const Case cases[] = {
        {0xFFF, "illegal cluster 0xFFF\n"},
        {0x000, "illegal cluster 0x0\n"},
        {0x001, "illegal cluster 0x1\n"},
        {0xFE0, "can't get sector from cluster 0xFE0\n"},
        {d.first_cluster, "illegal cluster 0x" + [&] {
             char hex[8];
             std::snprintf(hex, sizeof hex, "%X", static_cast<unsigned>(d.first_cluster));
             return std::string(hex);
         }() + "\n"},  // a loop back to the start
    };
    std::vector<uint8_t> buffer(5000);
    for (const Case& c : cases) {
        set_fat(second, c.value);
        CaptureStdout();
        EXPECT_EQ(read_image_file(image_, "D.BIN", buffer.data(), 5000, 0), -1) << c.value;
        EXPECT_EQ(GetCapturedStdout(), c.message) << c.value;
    }
    // A chain that loops but whose size runs out first still reads.
    set_fat(second, second);
    // The buffer is smaller than D, so the call is refused for its size before the looping link
    // matters, and the size message is the whole output.
    std::vector<uint8_t> two(2048);
    CaptureStdout();
    EXPECT_EQ(read_image_file(image_, "D.BIN", two.data(), 2048, 0), -1);
    EXPECT_EQ(GetCapturedStdout(), "file size error 'D.BIN' 5000 > 2048\n");
}

TEST_F(Fat12Disk, DirectoryEntryPointingOutside) {
    char dir_name[12];
    make_dir_name(dir_name, "C.BIN");
    const int64_t offset = find_dir_entry(image_, 0, image_.format.root_dir_entries, dir_name, 0);
    ASSERT_GE(offset, 0);
    uint8_t* entry = image_.image_data.data() + offset;
    std::vector<uint8_t> buffer(10);
    // The first cluster is checked like a link: above 0xFEF it is illegal, while 0xFEF passes and
    // fails in the sector conversion, as the disk ends at cluster 1222. 0xFFFF is printed with its
    // 16 bits, not cut to 12.
    const std::pair<int, std::string> cases[] = {
        {0xFFFF, "illegal cluster 0xFFFF\n"},
        {0x0FF7, "illegal cluster 0xFF7\n"},
        {0x0FEF, "can't get sector from cluster 0xFEF\n"},
    };
    for (const auto& [cluster, message] : cases) {
        // Bytes 26 and 27 of an entry hold the first cluster, low byte first.
        entry[26] = static_cast<uint8_t>(cluster);
        entry[27] = static_cast<uint8_t>(cluster >> 8);
        CaptureStdout();
        EXPECT_EQ(read_image_file(image_, "C.BIN", buffer.data(), 10, 0), -1);
        EXPECT_EQ(GetCapturedStdout(), message);
    }
}

TEST_F(Fat12Disk, WrittenFileIsWhatMtoolsReads) {
    const std::vector<uint8_t> fresh = pattern_bytes(3000, 99);
    CaptureStdout();
    // Writing replaces the content of an existing file and cannot make it longer: 3001 bytes are
    // refused, 2000 are written with a warning. fresh holds 3000 bytes, so the first call depends
    // on the size check coming before the copy.
    EXPECT_EQ(write_image_file(image_, "A.BIN", fresh.data(), 3001, 0), -1);
    EXPECT_EQ(write_image_file(image_, "a.bin", fresh.data(), 2000, 1), 0);
    EXPECT_EQ(write_image_file(image_, "A.BIN", fresh.data(), 3000, 0), 0);
    EXPECT_EQ(GetCapturedStdout(),
              "file size error 'A.BIN' 3000 < 3001\nfile size mismatch 'a.bin' 3000 != 2000 ... ignored\n");
    TempDir dir;
    const std::string saved = dir.file("saved.fdi");
    ASSERT_EQ(save_disk_image(image_, saved.c_str()), 0);
    EXPECT_EQ(read_bytes(saved).size(), static_cast<size_t>(image_.file_size));
    ASSERT_TRUE(run_tool({"mcopy", "-i", saved + "@@4096", "::A.BIN", dir.file("A.OUT")}));
    EXPECT_EQ(read_bytes(dir.file("A.OUT")), fresh);
    // Nothing else moved.
    ASSERT_TRUE(run_tool({"mcopy", "-i", saved + "@@4096", "::D.BIN", dir.file("D.OUT")}));
    EXPECT_EQ(read_bytes(dir.file("D.OUT")), disk_->files["D.BIN"]);

    CaptureStdout();
    EXPECT_EQ(save_disk_image(image_, dir.file("no/such/dir.fdi").c_str()), -1);
    EXPECT_EQ(GetCapturedStdout(), "open error '" + dir.file("no/such/dir.fdi") + "'\n");
}

TEST(Fat12Subdirectories, ResolvePathAndSearchEnds) {
    REQUIRE_FAT_TOOLS();
    TempDir dir;
    const std::string raw = dir.file("disk.img");
    ASSERT_TRUE(make_raw_fat(raw, 1));
    write_bytes(dir.file("f.txt"), pattern_bytes(100, 1));
    ASSERT_TRUE(run_tool({"mmd", "-i", raw, "::SUB", "::SUB/DEEP"}));
    ASSERT_TRUE(mcopy_in(raw, dir.file("f.txt"), "SUB/DEEP/F.TXT"));
    // Enough files in SUB that its directory needs a second cluster.
    for (int i = 0; i < 40; ++i) ASSERT_TRUE(mcopy_in(raw, dir.file("f.txt"), "SUB/F" + std::to_string(i) + ".TXT"));
    const std::string fdi = dir.file("disk.fdi");
    make_fdi(raw, fdi);
    DiskImage image;
    ASSERT_EQ(open_disk_image(image, fdi.c_str(), fdi_header), 0);

    // Fixed dates and times for the trace lines, which show each name as
    // it was asked for.
    auto stamp = [&](int64_t offset) {
        // The time is at bytes 22 and 23 and the date at 24 and 25, low byte first: 0x6000 is 12
        // << 11, and 0x1421 is year 10, month 1, day 1.
        uint8_t* p = image.image_data.data() + offset;
        p[22] = 0x00, p[23] = 0x60;  // 12:00:00
        p[24] = 0x21, p[25] = 0x14;  // 1990-01-01
    };
    const int64_t sub = find_dir_entry(image, 0, image.format.root_dir_entries, "SUB        ", 0);
    ASSERT_GE(sub, 0);
    stamp(sub);
    const int32_t sub_cluster = get_dir_entry(image, sub).first_cluster;
    const int64_t deep = find_dir_entry(image, sub_cluster, 1000, "DEEP       ", 0);
    ASSERT_GE(deep, 0);
    stamp(deep);
    const int32_t deep_cluster = get_dir_entry(image, deep).first_cluster;

    int32_t cluster = -1, count = -1;
    CaptureStdout();
    // Leading, doubled and trailing slashes are skipped, and the lower-case names match the
    // entries SUB and DEEP. The results are the directory's first cluster and an entry count, the
    // two values find_dir_entry takes.
    ASSERT_EQ(resolve_dir_path(image, "/sub//deep/", &cluster, &count, 1), 0);
    char expected[200];
    std::snprintf(expected, sizeof expected,
                  "DEBUG: sub                  0 1990-01-01 12:00:00 ----d- %04X\n"
                  "DEBUG: deep                 0 1990-01-01 12:00:00 ----d- %04X\n",
                  static_cast<unsigned>(sub_cluster), static_cast<unsigned>(deep_cluster));
    EXPECT_EQ(GetCapturedStdout(), expected);
    EXPECT_EQ(cluster, deep_cluster);
    const int64_t f = find_dir_entry(image, cluster, count, "F       TXT", 0);
    ASSERT_GE(f, 0);
    EXPECT_EQ(get_dir_entry(image, f).size, 100);

    // The last file of SUB lies in its second cluster.
    CaptureStdout();
    ASSERT_EQ(resolve_dir_path(image, "SUB", &cluster, &count, 0), 0);
    GetCapturedStdout();
    // SUB has the two dot entries, DEEP and 40 files, 43 entries of 32 bytes. A cluster holds 32
    // of them, so F39 is reached by following the chain.
    EXPECT_GE(find_dir_entry(image, cluster, count, "F39     TXT", 0), 0);

    // The root: a null path, an empty path; a file is no directory.
    ASSERT_EQ(resolve_dir_path(image, nullptr, &cluster, &count, 0), 0);
    EXPECT_EQ(cluster, 0);
    EXPECT_EQ(count, 112);
    CaptureStdout();
    EXPECT_EQ(resolve_dir_path(image, "//", &cluster, &count, 0), 0);
    EXPECT_EQ(resolve_dir_path(image, "SUB/NOPE", &cluster, &count, 0), -1);
    EXPECT_EQ(resolve_dir_path(image, "SUB/TOOLONGNAME", &cluster, &count, 0), -1);
    std::string out = GetCapturedStdout();
    EXPECT_NE(out.find("can't find 'SUB/NOPE'\n"), std::string::npos);
    EXPECT_NE(out.find("illegal filename 'SUB/TOOLONGNAME'\n"), std::string::npos);
    CaptureStdout();
    EXPECT_EQ(resolve_dir_path(image, "SUB/DEEP/F.TXT", &cluster, &count, 0), -1);
    out = GetCapturedStdout();
    EXPECT_NE(out.find("'F.TXT' is not directory\n"), std::string::npos);

    // A subdirectory whose chain loops back on itself: the search ends.
    const size_t fat_offset = static_cast<size_t>(sector_byte_offset(image, image.format.fat_start));
    const int32_t second = fat_next(image, sub_cluster);
    ASSERT_GE(second, 2);
    set_fat12(image.image_data, fat_offset, second, sub_cluster);
    ASSERT_EQ(load_fat(image), 0);
    // The limit of 1 << 30 entries is far too high to end the search, so it must notice the loop
    // itself. F39 is still found, as its cluster comes before the link back.
    EXPECT_EQ(find_dir_entry(image, sub_cluster, 1 << 30, "MISSING    ", 0), -1);
    EXPECT_GE(find_dir_entry(image, sub_cluster, 1 << 30, "F39     TXT", 0), 0);
}

TEST(Fat12Sample, GeneratedImageReadsInMtools) {
    REQUIRE_FAT_TOOLS();
    TempDir dir;
    const std::string fdi = dir.file("U2_Ultima.fdi");
    ASSERT_EQ(pc98::write_sample_release(fdi.c_str()), 0);
    DiskImage image;
    ASSERT_EQ(open_disk_image(image, fdi.c_str(), fdi_header), 0);
    const std::pair<const char*, int32_t> files[] = {
        {"MAP.DAT", 167936}, {"HEAP.DAT", 14336}, {"U2TILE.BIN", 58880}, {"U2TILE.BI1", 6656}, {"U2TILE.BI2", 6656},
    };
    for (const auto& [name, size] : files) {
        ASSERT_TRUE(run_tool({"mcopy", "-i", fdi + "@@4096", std::string("::") + name, dir.file(name)})) << name;
        std::vector<uint8_t> ours(static_cast<size_t>(size));
        // The reader and mcopy must agree on the same image, so an error shared by the generator
        // and the reader would show.
        ASSERT_EQ(read_image_file(image, name, ours.data(), size, 1), 0);
        EXPECT_EQ(read_bytes(dir.file(name)), ours) << name;
    }
    // mdir lists exactly the five files.
    const RunResult listing = tool_run({"mdir", "-b", "-i", fdi + "@@4096", "::"});
    ASSERT_EQ(listing.status, 0) << listing.errors;
    EXPECT_EQ(listing.output, "::/MAP.DAT\n::/HEAP.DAT\n::/U2TILE.BIN\n::/U2TILE.BI1\n::/U2TILE.BI2\n");
    // The generator is deterministic.
    EXPECT_TRUE(pc98::make_sample_image() == read_bytes(fdi));
}
