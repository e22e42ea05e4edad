/*
 * Checks how a map image reaches a bitmap file: written at once when the path is free or
 * overwriting is allowed, otherwise only after a yes on standard input. The tests compare the
 * result, the exact printed text and what is left on disk. Standard input is shared by the whole
 * process, so a test that expects a question first calls `feed_input`, and whatever one question
 * leaves unread goes to the next.
 */
#include "image/bitmap.h"
#include "output/map_output.h"
#include "test_files.h"

namespace {

// Standard input reads `text`, then ends.
void feed_input(const TempDir& dir, const std::string& text) {
    const std::string path = dir.file("stdin.txt");
    write_whole_file(path, Bytes(text.begin(), text.end()));
    // Reopening drops input left from an earlier case. A failed ASSERT returns from this helper
    // only, so the calling test would carry on.
    ASSERT_NE(std::freopen(path.c_str(), "rb", stdin), nullptr);
}

MapImage small_image() {
    // Static, so that the palette outlives the call that returns the image.
    static const uint8_t palette[8] = {0, 0, 0, 0, 255, 255, 255, 0};
    MapImage image;
    image.width = 8;
    image.height = 2;
    image.bit_count = 1;
    image.data_size = 16;
    image.pixels.assign(16, 1);
    image.palette = palette;
    return image;
}

const Bytes old_content = {'o', 'l', 'd'};

TEST(WriteBitmapFile, WritesANewFileWithoutAsking) {
    TempDir dir;
    const std::string path = dir.file("u2.X.bmp");
    EXPECT_EQ(printed_by([&] { EXPECT_EQ(write_bitmap_file(path.c_str(), small_image(), 0), 0); }), "");
    // The headers take 14 + 40 bytes and the two palette entries 8, which makes 62. Each of the
    // two rows packs 8 pixels into one byte, padded to 4.
    EXPECT_EQ(read_whole_file(path).size(), 62u + 8);
}

TEST(WriteBitmapFile, AsksBeforeReplacing) {
    TempDir dir;
    const std::string path = dir.file("u2.X.bmp");
    const std::string question = "'" + path + "' already exists\noverwrite ? (Y or N): ";
    struct Case {
        std::string input;
        int result;
    };
    // A line without an answer letter is skipped; the first letter decides;
    // end of input refuses.
    const Case cases[] = {{"Y\n", 0}, {"y", 0}, {"n\n", -1}, {"N", -1}, {"hello\nyes\n", 0},
                          {"hello\n", -1}, {"", -1}, {"nay\n", -1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.input);
        // Restored for each case, since a yes in the case before has replaced the content.
        write_whole_file(path, old_content);
        feed_input(dir, c.input);
        // Starts at a value that no case expects, so a result that was never set can't pass.
        int result = 1;
        EXPECT_EQ(printed_by([&] { result = write_bitmap_file(path.c_str(), small_image(), 0); }), question);
        EXPECT_EQ(result, c.result);
        // The old content must survive exactly when the write was refused.
        EXPECT_EQ(read_whole_file(path) == old_content, c.result != 0);
    }
}

TEST(WriteBitmapFile, LeftoverInputAnswersTheNextQuestion) {
    TempDir dir;
    feed_input(dir, "no way\n");
    // Takes the n and leaves "o way" unread; the second question passes over o, the space, w and
    // a.
    EXPECT_EQ(printed_by([] { return ask_yes_no("first ?"); }), "first ? (Y or N): ");
    int second = -1;
    printed_by([&] { second = ask_yes_no("second ?"); });
    EXPECT_EQ(second, 1);  // the y of "way"
}

TEST(WriteBitmapFile, OverwriteFlagReplacesSilently) {
    TempDir dir;
    const std::string path = dir.file("u2.X.bmp");
    write_whole_file(path, old_content);
    EXPECT_EQ(printed_by([&] { EXPECT_EQ(write_bitmap_file(path.c_str(), small_image(), 1), 0); }), "");
    EXPECT_EQ(read_whole_file(path).size(), 70u);
}

TEST(WriteBitmapFile, Failures) {
    TempDir dir;
    MapImage bad = small_image();
    bad.bit_count = 0;
    EXPECT_EQ(printed_by([&] { EXPECT_EQ(write_bitmap_file(dir.file("a.bmp").c_str(), bad, 0), -1); }),
              "error: create bitmap header\n");
    // The header is refused before the file is opened, so not even an empty file appears.
    EXPECT_FALSE(std::filesystem::exists(dir.file("a.bmp")));

    // A directory exists: the question comes, and after yes the open fails.
    std::filesystem::create_directory(dir.file("d.bmp"));
    feed_input(dir, "y\n");
    const std::string d = dir.file("d.bmp");
    EXPECT_EQ(printed_by([&] { EXPECT_EQ(write_bitmap_file(d.c_str(), small_image(), 0), -1); }),
              "'" + d + "' already exists\noverwrite ? (Y or N): error: open '" + d + "'\n");

    const std::string missing = dir.file("no/such/dir.bmp");
    EXPECT_EQ(printed_by([&] { EXPECT_EQ(write_bitmap_file(missing.c_str(), small_image(), 0), -1); }),
              "error: open '" + missing + "'\n");

    // On Linux each write to this device fails for lack of space. At 1 bit, 512 rows of 64 bytes
    // make 32768 bytes, enough to overflow a usual stdio buffer, so the error shows up during the
    // write. The overwrite flag avoids the question, as the device exists.
    if (std::filesystem::exists("/dev/full")) {
        MapImage big = small_image();
        big.width = big.height = 512;
        big.pixels.assign(512 * 512, 1);
        EXPECT_EQ(printed_by([&] { EXPECT_EQ(write_bitmap_file("/dev/full", big, 1), -1); }),
                  "error: write_bitmap() - can't write bitmap data\nerror: write bitmap '/dev/full'\n");
    }
}

}  // namespace
