/*
 * Reads files out of DOS 3.3 disk images and checks the sector order, the walk through the catalog
 * and the track/sector lists, and the copying of file data. The tests build an image in memory
 * from sample files, some damage single bytes of it, and the fixture writes it to a temporary file
 * and opens it. They judge return values, the state left in the opened image and the printed text.
 * Each open or read through the fixture replaces that text, so it has to be checked before the
 * next call.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "apple2_test_support.h"
#include "dos33.h"
#include "apple2_sample.h"

using namespace apple2;

namespace {

// The i / 256 term keeps neighbouring 256-byte pages different. Since 7 * 256 is 0 modulo 256,
// byte 256 would otherwise equal byte 0; with seed 1 they are 2 and 1.
Bytes bytes_of(size_t count, uint8_t seed) {
    Bytes data(count);
    for (size_t i = 0; i < count; ++i) data[i] = static_cast<uint8_t>(seed + i * 7 + i / 256);
    return data;
}

// A small disk: a binary file of 4,096 bytes (17 data sectors), one of 300
// bytes, one without a length header and an Applesoft program.
SampleDisk small_disk() {
    SampleDisk disk;
    disk.files.push_back(make_binary_file("BIG", bytes_of(4096, 1)));
    disk.files.push_back(make_binary_file("SHORT", bytes_of(300, 2)));
    SampleFile text;
    text.name = "NOTES";
    text.file_type = 0x00;
    text.data = bytes_of(700, 3);
    disk.files.push_back(text);
    SampleFile program;
    program.name = "HELLO";
    program.file_type = 0x82;  // locked Applesoft
    // Bytes 0 and 1 hold the length 5, low byte first, so the data is A to E and the F lies past
    // its end.
    program.data = {5, 0, 'A', 'B', 'C', 'D', 'E', 'F'};
    disk.files.push_back(program);
    return disk;
}

// Holds one Dos33Image that a test may open several times without closing it in between. So
// dos33_open_image has to cope with an image already in use, and dos33_close_image with one whose
// last open failed.
class Dos33Test : public testing::Test {
protected:
    // Writes `image` to a file and opens it; the messages go to `messages`.
    int open(const Bytes& image, SectorOrder order, int tolerate_loop = 1) {
        write_whole_file(path, image);
        int result = 0;
        messages = printed_by([&] { result = dos33_open_image(disk, path.c_str(), order, tolerate_loop); });
        return result;
    }
    int32_t read(const char* name, Bytes& buffer, int32_t length) {
        // The 16 spare bytes and the 0xEE fill show writes past the length, and tell bytes cleared
        // by the read from bytes it left alone.
        buffer.assign(static_cast<size_t>(length) + 16, 0xEE);
        int32_t result = 0;
        messages = printed_by([&] { result = dos33_read_file(disk, name, buffer.data(), length); });
        return result;
    }
    void TearDown() override { dos33_close_image(disk); }

    TempDir dir;
    // Has to stay below dir, because members are initialised in order of declaration and this one
    // calls dir.file().
    std::string path = dir.file("disk.dsk");
    Dos33Image disk;
    std::string messages;
};

TEST_F(Dos33Test, ReadsTheSameFilesInBothSectorOrdersAndDetectsTheOrder) {
    const Bytes dos = build_dos33_image(make_player_disk(), SectorOrder::dos);
    const Bytes prodos = build_dos33_image(make_player_disk(), SectorOrder::prodos);
    ASSERT_EQ(dos.size(), 143360u);
    ASSERT_NE(dos, prodos);
    struct Case {
        const Bytes* image;
        SectorOrder order;
        SectorOrder expected_order;
    } cases[] = {{&dos, SectorOrder::dos, SectorOrder::dos},
                   {&prodos, SectorOrder::prodos, SectorOrder::prodos},
                   {&dos, SectorOrder::detect, SectorOrder::dos}};
    for (const Case& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.order));
        ASSERT_EQ(open(*c.image, c.order), 0);
        // Only a detected order is named.
        EXPECT_EQ(messages, c.order == SectorOrder::detect ? "sector order: DOS 3.3 '" + path + "'\n" : "");
        EXPECT_EQ(disk.order, c.expected_order);
        EXPECT_EQ(disk.track_count, 35);
        Bytes buffer;
        EXPECT_EQ(read("SHAPES", buffer, 2048), 2048);
        EXPECT_TRUE(std::equal(buffer.begin(), buffer.begin() + 2048, make_shape_data().begin()));
        EXPECT_EQ(read("MAP 41", buffer, 4096), 4096);
        EXPECT_TRUE(std::equal(buffer.begin(), buffer.begin() + 4096, make_map_codes(13).begin()));
        EXPECT_EQ(messages, "");
    }
}

TEST_F(Dos33Test, DetectionFallsBackToProdosOrderWhenTheDosReadingFails) {
    // A catalog of two sectors (17/15, 17/14). In ProDOS order the place
    // where a DOS-order reading looks for 17/14 holds 17/1, whose link
    // points nowhere, so only the ProDOS reading gets through.
    Bytes image = build_dos33_image(small_disk(), SectorOrder::dos);
    // Byte 1 of a catalog sector is the track of the next one; 0 ends the chain here.
    logical_sector(image, 17, 14)[1] = 0;
    // 0x60 is track 96, outside a 35-track disk. In ProDOS order sectors 1 to 14 lie at 15 minus
    // their number, while 0 and 15 keep their places. So 17/15 reads alike in both orders, and the
    // second catalog sector is the first that can tell them apart.
    logical_sector(image, 17, 1)[1] = 0x60;
    const Bytes prodos = to_prodos_order(image);

    ASSERT_EQ(open(prodos, SectorOrder::detect), 0);
    EXPECT_EQ(messages, "sector order: ProDOS '" + path + "'\n");
    EXPECT_EQ(disk.order, SectorOrder::prodos);
    EXPECT_EQ(disk.order_table, dos33_prodos_order);
    Bytes buffer;
    EXPECT_EQ(read("BIG", buffer, 4096), 4096);

    // Told the wrong order, the reading fails.
    EXPECT_EQ(open(prodos, SectorOrder::dos), -1);
    EXPECT_EQ(messages, "can't get catalog '" + path + "'\n");
}

TEST_F(Dos33Test, OpenFailures) {
    const Bytes full = build_dos33_image(small_disk(), SectorOrder::dos);
    // Sector 17/15 starts at (17 * 16 + 15) * 256 = 73,472 and ends just before 73,728, so an
    // image one byte shorter has no complete first catalog sector.
    struct Case {
        size_t size;
        int result;
        const char* messages;
    } cases[] = {
        {73727, -1, "disk image size error\ncan't get catalog '%s'\n"},
        {73728, 0, ""},  // the first catalog sector is the last of the image
        {0, -1, "read error '%s'\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.size);
        EXPECT_EQ(open(Bytes(full.begin(), full.begin() + static_cast<std::ptrdiff_t>(c.size)), SectorOrder::dos), c.result);
        std::string expected = c.messages;
        if (auto at = expected.find("%s"); at != std::string::npos) expected.replace(at, 2, path);
        // Files on the cut-off tracks give list warnings; only the size matters here.
        EXPECT_EQ(messages.substr(0, expected.size()), expected);
    }
    dos33_close_image(disk);
    std::string missing = dir.file("missing.dsk");
    messages = printed_by([&] { EXPECT_EQ(dos33_open_image(disk, missing.c_str(), SectorOrder::dos, 1), -1); });
    EXPECT_EQ(messages, "open error '" + missing + "'\n");
}

TEST_F(Dos33Test, CatalogThatLoopsBackEndsThereOrFails) {
    SampleDisk looping = small_disk();
    looping.loop_catalog = true;
    const Bytes image = build_dos33_image(looping, SectorOrder::dos);

    ASSERT_EQ(open(image, SectorOrder::dos, 1), 0);
    EXPECT_EQ(messages, "");
    // The link of the last sector kept is cleared to 0/0 in memory, though in the image it leads
    // back into the chain, so code following the links comes to an end.
    ASSERT_EQ(disk.catalog.size(), 15u);
    EXPECT_EQ(disk.catalog.back().next_track, 0);
    EXPECT_EQ(disk.catalog.back().next_sector, 0);
    Bytes buffer;
    EXPECT_EQ(read("SHORT", buffer, 300), 300);

    EXPECT_EQ(open(image, SectorOrder::dos, 0), -1);
    EXPECT_EQ(messages, "can't get catalog '" + path + "'\n");
    EXPECT_TRUE(disk.catalog.empty());
}

TEST_F(Dos33Test, CatalogSectorOutsideTheAllowedTracksFails) {
    Bytes image = build_dos33_image(small_disk(), SectorOrder::dos);
    logical_sector(image, 17, 15)[1] = 50;  // catalog tracks are 1 to 49
    EXPECT_EQ(open(image, SectorOrder::dos), -1);
    EXPECT_EQ(messages, "can't get catalog '" + path + "'\n");
}

TEST_F(Dos33Test, ListChainThatLoopsBackFailsThatFileAndTheRest) {
    SampleDisk sample = small_disk();
    Bytes image = build_dos33_image(sample, SectorOrder::dos);
    // SHORT's list sector links to itself.
    uint8_t* entry = catalog_entry(image, file_index(sample, "SHORT"));
    // An entry begins with the track and sector of the file's list. Both pointers lead into image,
    // so the writes change it in place.
    uint8_t* list = logical_sector(image, entry[0], entry[1]);
    list[1] = entry[0];
    list[2] = entry[1];
    char expected[200];
    std::snprintf(expected, sizeof expected, "track/sector list loops back (%02X/%02X)\ncan't get track/sector list '%s'\n",
                  entry[0], entry[1], path.c_str());

    ASSERT_EQ(open(image, SectorOrder::dos), 0);
    EXPECT_EQ(messages, expected);
    // Lists are taken in catalog order and the work stops at the first that fails: BIG, ahead of
    // SHORT, keeps its list, while NOTES, undamaged but behind it, gets none. The open itself
    // still returns 0.
    EXPECT_NE(dos33_find_file(disk, "BIG")->list_count, 0u);
    EXPECT_EQ(dos33_find_file(disk, "SHORT")->list_count, 0u);
    EXPECT_EQ(dos33_find_file(disk, "NOTES")->list_count, 0u);  // after the failure
    Bytes buffer;
    // The name is found but has no list, so the result is -1 without a "file not found" message.
    EXPECT_EQ(read("SHORT", buffer, 300), -1);
    EXPECT_EQ(messages, "");
    EXPECT_EQ(dos33_file_length(disk, "NOTES", nullptr), -1);
}

TEST_F(Dos33Test, IllegalSectorsInTheLists) {
    SampleDisk sample = small_disk();
    Bytes image = build_dos33_image(sample, SectorOrder::dos);
    // BIG: the list sector's second pair names track 0x40, past the image.
    uint8_t* big = catalog_entry(image, file_index(sample, "BIG"));
    uint8_t* big_list = logical_sector(image, big[0], big[1]);
    // The track and sector pairs start at byte 12 of a list sector, so the second, numbered 01 in
    // the message, is at bytes 14 and 15.
    big_list[14] = 0x40;
    // SHORT: its list sector is sector 0x10 of its track.
    catalog_entry(image, file_index(sample, "SHORT"))[1] = 0x10;
    // The bad data pair of BIG is reported and the listing goes on. SHORT's bad list sector ends
    // it with the "can't get" line, as sectors run from 0 to 15.
    char expected[300];
    std::snprintf(expected, sizeof expected,
                  "illegal track/sector list[00:01] (40/%02X)\nillegal track/sector (%02X/10)\n"
                  "can't get track/sector list '%s'\n",
                  big_list[15], catalog_entry(image, 1)[0], path.c_str());

    ASSERT_EQ(open(image, SectorOrder::dos), 0);
    EXPECT_EQ(messages, expected);
    Bytes buffer;
    // The reading stops at the pair outside the image, never past the image.
    EXPECT_EQ(read("BIG", buffer, 4096), 252);
    // The first sector gives 256 - 4 = 252 bytes after the header. The recorded length equals the
    // 4,096 asked for, so no mismatch is printed, and only the return value shows that data is
    // short.
    EXPECT_EQ(messages, "");
    EXPECT_EQ(buffer[252], 0);
}

TEST_F(Dos33Test, ReadFollowsTheLengthHeaderAndTheSectorCount) {
    SampleDisk sample = small_disk();
    Bytes image = build_dos33_image(sample, SectorOrder::dos);
    ASSERT_EQ(open(image, SectorOrder::dos), 0);
    const Bytes big = bytes_of(4096, 1);
    const Bytes short_data = bytes_of(300, 2);
    Bytes buffer;

    EXPECT_EQ(read("BIG", buffer, 4096), 4096);
    EXPECT_EQ(messages, "");
    EXPECT_TRUE(std::equal(big.begin(), big.end(), buffer.begin()));
    EXPECT_EQ(buffer[4096], 0xEE);  // nothing written past the length

    // A recorded length other than the one asked for gives a message, not a failure. The smaller
    // of the two is delivered: 256 here, 300 in the next read.
    EXPECT_EQ(read("SHORT", buffer, 256), 256);
    EXPECT_EQ(messages, "file size mismatch 'SHORT' 300 != 256\n");
    EXPECT_EQ(read("SHORT", buffer, 4096), 300);
    EXPECT_EQ(messages, "file size mismatch 'SHORT' 300 != 4096\n");
    EXPECT_TRUE(std::equal(short_data.begin(), short_data.end(), buffer.begin()));
    EXPECT_TRUE(std::all_of(buffer.begin() + 300, buffer.begin() + 4096, [](uint8_t b) { return b == 0; }));

    // Applesoft: length in bytes 0-1, data from byte 2.
    EXPECT_EQ(read("HELLO", buffer, 5), 5);
    EXPECT_EQ(std::string(buffer.begin(), buffer.begin() + 5), "ABCDE");
    // No length header: the data from byte 0, as far as the sectors go.
    EXPECT_EQ(read("NOTES", buffer, 1000), 768);
    EXPECT_TRUE(std::equal(buffer.begin(), buffer.begin() + 700, bytes_of(700, 3).begin()));
    EXPECT_EQ(read("shapes", buffer, 10), -1);
    EXPECT_EQ(messages, "file not found 'shapes'\n");

    // With one sector fewer counted the last data sector is not taken.
    dos33_close_image(disk);
    // Byte 33 is the low byte of the sector count, which includes the list sector: 17 + 1 = 18 for
    // BIG. A count of 17 leaves 16 data sectors, or 16 * 256 - 4 = 4,092 bytes.
    catalog_entry(image, file_index(sample, "BIG"))[33] = 17;
    ASSERT_EQ(open(image, SectorOrder::dos), 0);
    EXPECT_EQ(read("BIG", buffer, 4096), 4092);
}

TEST_F(Dos33Test, RecordedLengthOfZeroAndRelocatableFiles) {
    SampleDisk sample;
    // Ten bytes are stored under a recorded length of 0, which is taken as a length and not as a
    // missing header.
    sample.files.push_back(make_binary_file("EMPTY", bytes_of(10, 4), 0));
    SampleFile relocatable;
    relocatable.name = "RELOC";
    relocatable.file_type = 0x10;
    // Six bytes come before the data, with the length 3 in bytes 2 and 3. Skipping four, as for a
    // binary file, would deliver 9, 9, X.
    relocatable.data = {0, 0, 3, 0, 9, 9, 'X', 'Y', 'Z'};
    sample.files.push_back(relocatable);
    ASSERT_EQ(open(build_dos33_image(sample, SectorOrder::dos), SectorOrder::dos), 0);
    Bytes buffer;
    EXPECT_EQ(read("EMPTY", buffer, 10), 0);
    EXPECT_EQ(messages, "file size mismatch 'EMPTY' 0 != 10\n");
    EXPECT_EQ(read("RELOC", buffer, 3), 3);
    EXPECT_EQ(std::string(buffer.begin(), buffer.begin() + 3), "XYZ");
}

TEST_F(Dos33Test, FindFileMatchesThirtyStoredCharacters) {
    SampleDisk sample;
    // The name fills all 30 stored characters, so a longer request matches when its first 30
    // agree.
    sample.files.push_back(make_binary_file("A NAME OF EXACTLY THIRTY CHARS", bytes_of(5, 5)));
    sample.files.push_back(make_binary_file("SHAPES", bytes_of(5, 6)));
    ASSERT_EQ(open(build_dos33_image(sample, SectorOrder::dos), SectorOrder::dos), 0);
    EXPECT_NE(dos33_find_file(disk, "A NAME OF EXACTLY THIRTY CHARS AND MORE"), nullptr);
    const Dos33FileEntry* shapes = dos33_find_file(disk, "SHAPES");
    ASSERT_NE(shapes, nullptr);
    // Names are stored with the high bit set and padded with spaces, 0x20 | 0x80 = 0xA0. The
    // padding is compared too: SHAPE fails at its sixth character, a space against the stored S.
    EXPECT_EQ(shapes->name[0], 'S' | 0x80);
    EXPECT_EQ(shapes->name[29], 0xA0);
    EXPECT_EQ(dos33_find_file(disk, "SHAPE"), nullptr);
    EXPECT_EQ(dos33_find_file(disk, "Shapes"), nullptr);
}

TEST_F(Dos33Test, FileLength) {
    SampleDisk sample = small_disk();
    ASSERT_EQ(open(build_dos33_image(sample, SectorOrder::dos), SectorOrder::dos), 0);
    // The sector figure leaves out the list sector. NOTES has no recorded length, so its length is
    // the whole of its data sectors, 3 * 256 = 768, not the 700 bytes stored.
    struct Case {
        const char* name;
        int32_t length;
        int32_t sectors;
    } cases[] = {{"BIG", 4096, 17}, {"SHORT", 300, 2}, {"NOTES", 768, 3}, {"HELLO", 5, 1}};
    for (const Case& c : cases) {
        int32_t sectors = -1;
        EXPECT_EQ(dos33_file_length(disk, c.name, &sectors), c.length) << c.name;
        EXPECT_EQ(sectors, c.sectors) << c.name;
    }
    messages = printed_by([&] { EXPECT_EQ(dos33_file_length(disk, "NONE", nullptr), -1); });
    EXPECT_EQ(messages, "file not found 'NONE'\n");
}

}  // namespace
