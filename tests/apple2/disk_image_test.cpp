// The image forms beside plain .dsk files: 2MG, NIB, WOZ 1 and WOZ 2, read
// through dos33_open_image, checked against MAME's floptool both ways.
#include <gtest/gtest.h>

#include <cstring>

#include "apple2_test_support.h"
#include "disk_image.h"
#include "gcr.h"
#include "nibble_image.h"

namespace {

// A disk whose every sector is different (track and sector in its bytes),
// so a sector placed wrongly shows.
Bytes numbered_disk() {
    Bytes image = build_dos33_image(make_player_disk(), SectorOrder::dos);
    for (int track = 0; track < 35; ++track) {
        if (track == 17) continue;  // keep the catalog
        for (int sector = 0; sector < 16; ++sector) {
            uint8_t* bytes = logical_sector(image, track, sector);
            if (std::all_of(bytes, bytes + 256, [](uint8_t b) { return b == 0; })) {
                for (int i = 0; i < 256; ++i) bytes[i] = static_cast<uint8_t>(track * 16 + sector + i * 3);
            }
        }
    }
    return image;
}

class DiskImageTest : public testing::Test {
protected:
    static void SetUpTestSuite() { dsk = new Bytes(numbered_disk()); }
    static void TearDownTestSuite() {
        delete dsk;
        dsk = nullptr;
    }
    // Writes `image` to a file and opens it; the messages go to `messages`.
    int open(const Bytes& image, SectorOrder order = SectorOrder::dos) {
        write_whole_file(path, image);
        int result = 0;
        messages = printed_by([&] { result = dos33_open_image(disk, path.c_str(), order, 1); });
        return result;
    }
    // The opened image's sectors in DOS 3.3 order.
    Bytes sectors() const {
        Bytes out;
        for (int track = 0; track < disk.track_count; ++track) {
            for (int sector = 0; sector < 16; ++sector) {
                const uint8_t* bytes = dos33_sector(disk, track, sector);
                out.insert(out.end(), bytes, bytes + 256);
            }
        }
        return out;
    }
    void TearDown() override { dos33_close_image(disk); }

    static Bytes* dsk;
    TempDir dir;
    std::string path = dir.file("disk.img");
    Dos33Image disk;
    std::string messages;
};

Bytes* DiskImageTest::dsk = nullptr;

TEST_F(DiskImageTest, EveryFormGivesTheSectorsOfThePlainImage) {
    Bytes old_header = build_two_img(*dsk, 0);  // header length 52, data at 64
    old_header[8] = 52;
    struct Case {
        const char* what;
        Bytes image;
        SectorOrder asked;
    } cases[] = {
        {"NIB", build_nib_image(*dsk), SectorOrder::prodos},
        {"WOZ 1", build_woz_image(*dsk, 1), SectorOrder::prodos},
        {"WOZ 2", build_woz_image(*dsk, 2), SectorOrder::detect},
        {"2MG DOS order", build_two_img(*dsk, 0), SectorOrder::prodos},
        {"2MG ProDOS order", build_two_img(to_prodos_order(*dsk), 1), SectorOrder::dos},
        {"2MG nibbles", build_two_img(build_nib_image(*dsk), 2), SectorOrder::prodos},
        {"2MG old header", old_header, SectorOrder::dos},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_EQ(open(c.image, c.asked), 0);
        EXPECT_EQ(messages, "");
        EXPECT_EQ(disk.track_count, 35);
        EXPECT_TRUE(sectors() == *dsk);
        EXPECT_NE(dos33_find_file(disk, "SHAPES"), nullptr);
    }
}

TEST_F(DiskImageTest, TrackIsFoundFromAnyBitWhereTheReadingStarts) {
    // A WOZ track is a loop: the latch must find the nibbles whatever bit
    // the stream starts on, and a sector cut by the end of the stream is
    // read across it.
    const NibbleTrack track = make_nibble_track(dsk->data() + 3 * 4096, 3, 254);
    std::vector<int> stream;
    for (size_t i = 0; i < track.nibbles.size(); ++i) {
        for (int b = 7; b >= 0; --b) stream.push_back((track.nibbles[i] >> b) & 1);
        if (track.sync[i]) stream.insert(stream.end(), {0, 0});
    }
    for (size_t start : {size_t{0}, size_t{1}, size_t{5}, stream.size() / 2 + 3, stream.size() - 7}) {
        SCOPED_TRACE(start);
        Bytes bits((stream.size() + 7) / 8, 0);
        for (size_t k = 0; k < stream.size(); ++k) {
            if (stream[(start + k) % stream.size()]) bits[k / 8] = static_cast<uint8_t>(bits[k / 8] | (0x80 >> (k % 8)));
        }
        Buffer<uint8_t> nibbles;
        ASSERT_TRUE(latch_nibbles(bits, static_cast<uint32_t>(stream.size()), nibbles));
        GcrTrack decoded;
        decode_gcr_track(nibbles, 3, decoded);
        for (int sector = 0; sector < 16; ++sector) {
            ASSERT_EQ(decoded.states[sector], GcrSectorState::good) << sector;
            ASSERT_EQ(std::memcmp(decoded.sectors[sector], dsk->data() + 3 * 4096 + sector * 256, 256), 0) << sector;
        }
        // Read as another track, nothing of it is taken.
        decode_gcr_track(nibbles, 4, decoded);
        EXPECT_EQ(decoded.states[0], GcrSectorState::missing);
    }
}

TEST_F(DiskImageTest, DamageIsReportedOnceAndReadsAsZeros) {
    NibbleFaults faults;
    faults.bad_data_checksums = {{20, 5}};
    faults.missing_sectors = {{21, 0}};
    faults.missing_tracks = {30};
    struct Case {
        const char* what;
        Bytes image;
        std::string track_30;
    } cases[] = {
        {"NIB", build_nib_image(*dsk, faults), "track 1E: no sectors found"},
        {"WOZ 2", build_woz_image(*dsk, 2, faults), "track 1E is not in the image"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_EQ(open(c.image), 0);
        EXPECT_EQ(messages, "track/sector (14/05): data field checksum error '" + path +
                                "'\ntrack/sector (15/00): no address field '" + path + "'\n" + c.track_30 + " '" +
                                path + "'\n");
        Bytes expected = *dsk;
        std::fill_n(logical_sector(expected, 20, 5), 256, 0);
        std::fill_n(logical_sector(expected, 21, 0), 256, 0);
        std::fill_n(logical_sector(expected, 30, 0), 4096, 0);
        EXPECT_TRUE(sectors() == expected);
    }
}

// A layout with other marks than DOS 3.3's.
NibbleLayout marks_layout(std::initializer_list<uint8_t> address, std::initializer_list<uint8_t> data,
                          bool epilogues = true) {
    NibbleLayout layout;
    std::copy(address.begin(), address.end(), layout.address_prologue);
    std::copy(data.begin(), data.end(), layout.data_prologue);
    layout.epilogues = epilogues;
    return layout;
}

TEST_F(DiskImageTest, FieldsAreFoundByTheirStructureWhenTheMarksAreNotStandard) {
    NibbleLayout long_gap;  // standard prologues, a data field past the standard reading's window
    long_gap.gap2 = 50;
    long_gap.gap3 = 0;  // for the NIB track's room
    NibbleLayout no_epilogues;
    no_epilogues.epilogues = false;
    NibbleLayout shifted;
    shifted.quarter_shifts = {{0, 2}, {17, 1}, {34, -2}};
    const std::string found = "sector fields found by their structure on 35 tracks '";
    struct Case {
        const char* what;
        NibbleLayout layout;
        bool by_structure;  // else read as a standard disk, no line
    } cases[] = {
        {"address prologue", marks_layout({0xD5, 0xAA, 0x97}, {0xD5, 0xAA, 0xAD}), true},
        {"data prologue of code bytes", marks_layout({0xD5, 0xAA, 0x96}, {0xDD, 0xAD, 0xDA}), true},
        {"both the same", marks_layout({0xD4, 0xD5, 0xD5}, {0xD4, 0xD5, 0xD5}, false), true},
        {"long gap 2", long_gap, true},
        {"no epilogues", no_epilogues, false},
        {"tracks beside their place", shifted, false},
        {"all of it", protected_layout(), true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const Bytes nib = build_nib_image(*dsk, {}, c.layout);
        const Bytes images[] = {nib, build_two_img(nib, 2), build_woz_image(*dsk, 1, {}, c.layout),
                                build_woz_image(*dsk, 2, {}, c.layout)};
        for (const Bytes& image : images) {
            // A WOZ 1 track has no room for the long gaps.
            if (image.empty() && &c.layout == &cases[3].layout && &image == &images[2]) continue;
            ASSERT_FALSE(image.empty());
            SCOPED_TRACE(std::string(reinterpret_cast<const char*>(image.data()), 4));
            ASSERT_EQ(open(image), 0);
            EXPECT_EQ(messages, c.by_structure ? found + path + "'\n" : "");
            EXPECT_TRUE(sectors() == *dsk);
        }
    }
}

TEST_F(DiskImageTest, DamageOnATrackOfOtherMarksIsReportedAsOnAStandardOne) {
    NibbleFaults faults;
    faults.bad_data_checksums = {{20, 5}};
    faults.missing_sectors = {{21, 0}};
    faults.missing_tracks = {30};
    struct Case {
        const char* what;
        Bytes image;
        std::string track_30;
    } cases[] = {
        {"NIB", build_nib_image(*dsk, faults, protected_layout()), "track 1E: no sectors found"},
        {"WOZ 2", build_woz_image(*dsk, 2, faults, protected_layout()), "track 1E is not in the image"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_EQ(open(c.image), 0);
        EXPECT_EQ(messages, "track/sector (14/05): data field checksum error '" + path +
                                "'\ntrack/sector (15/00): no address field '" + path + "'\n" + c.track_30 + " '" +
                                path + "'\nsector fields found by their structure on 34 tracks '" + path + "'\n");
        Bytes expected = *dsk;
        std::fill_n(logical_sector(expected, 20, 5), 256, 0);
        std::fill_n(logical_sector(expected, 21, 0), 256, 0);
        std::fill_n(logical_sector(expected, 30, 0), 4096, 0);
        EXPECT_TRUE(sectors() == expected);
    }
    // One track alone of other marks is named as one.
    Bytes mixed = build_nib_image(*dsk);
    const Bytes odd = build_nib_image(*dsk, {}, protected_layout());
    std::copy_n(odd.begin() + 9 * nib_track_size, nib_track_size, mixed.begin() + 9 * nib_track_size);
    ASSERT_EQ(open(mixed), 0);
    EXPECT_EQ(messages, "sector fields found by their structure on 1 track '" + path + "'\n");
    EXPECT_TRUE(sectors() == *dsk);
}

// The nibbles of a track as the latch gives them, the stream starting
// `start` nibbles in and read round once more.
Bytes rotated_track(const NibbleTrack& track, size_t start) {
    Bytes nibbles;
    for (size_t k = 0; k < track.nibbles.size() + 1024; ++k) nibbles.push_back(track.nibbles[(start + k) % track.nibbles.size()]);
    return nibbles;
}

TEST_F(DiskImageTest, LookAlikeFieldsInTheDataDoNotSetTheMarks) {
    // Sector 5's bytes alternate 00 and 24: its 6-and-2 nibbles are a run
    // of AB, which reads as address fields of volume, track and sector 3
    // with a checksum that holds. The stream starts in that sector, so they
    // come before any real field.
    Bytes sectors(dsk->begin() + 3 * 4096, dsk->begin() + 4 * 4096);
    for (int i = 0; i < 256; ++i) sectors[5 * 256 + i] = i % 2 == 0 ? 0x00 : 0x24;
    const NibbleLayout layout = protected_layout();
    const NibbleTrack track = make_nibble_track(sectors.data(), 3, 254, {}, layout);
    size_t run = 0;  // where the run of AB begins
    while (!std::all_of(track.nibbles.begin() + static_cast<std::ptrdiff_t>(run),
                        track.nibbles.begin() + static_cast<std::ptrdiff_t>(run + 16),
                        [](uint8_t n) { return n == 0xAB; })) {
        ++run;
    }
    const Bytes nibbles = rotated_track(track, run);
    GcrMarks marks;
    ASSERT_TRUE(find_gcr_marks(nibbles, 3, marks));
    EXPECT_TRUE(std::equal(marks.address_prologue, marks.address_prologue + 3, layout.address_prologue));
    EXPECT_TRUE(std::equal(marks.data_prologue, marks.data_prologue + 3, layout.data_prologue));
    GcrTrack decoded;
    decode_gcr_track(nibbles, 3, marks, decoded);
    for (int sector = 0; sector < 16; ++sector) {
        ASSERT_EQ(decoded.states[sector], GcrSectorState::good) << sector;
        ASSERT_EQ(std::memcmp(decoded.sectors[sector], sectors.data() + sector * 256, 256), 0) << sector;
    }
    // Read as another track, or with volume 0 in its fields, nothing is
    // found; nor on a track of sync alone.
    EXPECT_FALSE(find_gcr_marks(nibbles, 4, marks));
    const Bytes volume_0 = rotated_track(make_nibble_track(sectors.data(), 3, 0, {}, layout), 0);
    EXPECT_FALSE(find_gcr_marks(volume_0, 3, marks));
    EXPECT_FALSE(find_gcr_marks(Bytes(8000, 0xFF), 3, marks));
}

std::string hex32(uint32_t value) {
    char text[9];
    std::snprintf(text, sizeof text, "%08X", static_cast<unsigned>(value));
    return text;
}

TEST_F(DiskImageTest, BrokenContainersAreRefused) {
    const Bytes woz = build_woz_image(*dsk, 2);
    auto changed = [](Bytes image, size_t at, std::initializer_list<uint8_t> bytes) {
        std::copy(bytes.begin(), bytes.end(), image.begin() + static_cast<std::ptrdiff_t>(at));
        return image;
    };
    // The chunk edits below clear the CRC (0: not checked).
    const Bytes unchecked = changed(woz, 8, {0, 0, 0, 0});
    Bytes bad_crc = woz;
    bad_crc[30] ^= 1;  // in the creator's name
    const std::string crc_message = "WOZ CRC32 " + hex32(crc32_of(std::span<const uint8_t>(woz).subspan(12))) +
                                    " does not match the data's " +
                                    hex32(crc32_of(std::span<const uint8_t>(bad_crc).subspan(12)));
    const Bytes two_img = build_two_img(*dsk, 0);
    struct Case {
        const char* what;
        Bytes image;
        std::string message;  // before the path
    } cases[] = {
        {"WOZ with a bad CRC", bad_crc, crc_message},
        {"3.5-inch WOZ", changed(unchecked, 21, {2}), "WOZ disk type 2 is not a 5.25-inch disk"},
        {"TRKS past the end", changed(unchecked, 252, {0xFF, 0xFF, 0xFF, 0}),
         "WOZ chunk 'TRKS' runs past the end of the file"},
        {"no TMAP", changed(unchecked, 80, {'X'}), "WOZ chunk 'TMAP' missing or too short"},
        {"2MG data offset outside", changed(two_img, 24, {0x00, 0x00, 0x10, 0x00}),
         "2MG data (offset 1048576, length 143360) lies outside the file (143424 bytes)"},
        {"2MG data length outside", changed(two_img, 28, {0x01, 0x30, 0x02, 0x00}),
         "2MG data (offset 64, length 143361) lies outside the file (143424 bytes)"},
        {"2MG format 7", changed(two_img, 12, {7}), "2MG image format 7 is unknown"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(open(c.image), -1);
        EXPECT_EQ(messages, c.message + " '" + path + "'\n");
    }
    // A track whose blocks lie past the end is left out like a missing one.
    EXPECT_EQ(open(changed(unchecked, 256, {0xFF, 0x7F})), 0);
    EXPECT_EQ(messages, "track 00 lies outside the file '" + path + "'\n");
    // A CRC of 0 is not checked.
    bad_crc[8] = bad_crc[9] = bad_crc[10] = bad_crc[11] = 0;
    EXPECT_EQ(open(bad_crc), 0);
    EXPECT_EQ(messages, "");
}

}  // namespace

namespace {

TEST_F(DiskImageTest, FloptoolReadsBackEveryNibbleFormWeWrite) {
    if (!have_floptool()) GTEST_SKIP() << "floptool (mame-tools) is not installed";
    struct Case {
        const char* what;
        const char* name;
        Bytes image;
    } cases[] = {
        {"NIB", "disk.nib", build_nib_image(*dsk)},
        {"WOZ 1", "disk1.woz", build_woz_image(*dsk, 1)},
        {"WOZ 2", "disk2.woz", build_woz_image(*dsk, 2)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        write_whole_file(dir.file(c.name), c.image);
        ASSERT_TRUE(floptool_convert("auto", "a2_16sect_dos", dir.file(c.name), dir.file("back.dsk")));
        EXPECT_TRUE(read_whole_file(dir.file("back.dsk")) == *dsk);
    }
}

TEST_F(DiskImageTest, FloptoolWozIsReadToTheSameSectors) {
    if (!have_floptool()) GTEST_SKIP() << "floptool (mame-tools) is not installed";
    struct Case {
        const char* from;
        Bytes image;
    } cases[] = {{"a2_16sect_dos", *dsk}, {"a2_16sect_prodos", to_prodos_order(*dsk)}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.from);
        write_whole_file(dir.file("in.dsk"), c.image);
        ASSERT_TRUE(floptool_convert(c.from, "woz", dir.file("in.dsk"), dir.file("out.woz")));
        ASSERT_EQ(open(read_whole_file(dir.file("out.woz"))), 0);
        EXPECT_EQ(messages, "");
        EXPECT_TRUE(sectors() == *dsk);
    }
}

}  // namespace
