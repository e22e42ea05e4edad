/*
 * Checks how ostrune's option table turns argument words into settings, messages and a result,
 * without starting the program. Table rows go through one helper, which calls the reader
 * in-process on fresh settings and captures what it prints. Accepted rows must print nothing and
 * match the listed settings; refused rows must give the exact text and the error result. The last
 * test measures the layout of the usage text.
 */
#include <string>
#include <vector>

#include "options.h"
#include "test_files.h"

using namespace pc;

namespace {

struct Parsed {
    CommandLineResult result;
    Settings settings;
    std::string output;
};

// Puts a program name in front, since the words arrive as argv does. The tables hold string
// literals, so a path pointer kept in the settings outlives this vector.
Parsed parse(std::vector<const char*> arguments) {
    arguments.insert(arguments.begin(), "ostrune");
    Parsed parsed{CommandLineResult::run, {}, {}};
    parsed.output = printed_by([&] {
        parsed.result =
            read_command_line(command_line, static_cast<int>(arguments.size()), arguments.data(), parsed.settings);
    });
    return parsed;
}

// Makes a null path comparable: building a std::string from null is undefined, and comparing bare
// pointers would test addresses, not text.
std::string text(const char* s) { return s == nullptr ? "(none)" : s; }

struct Accepted {
    std::vector<const char*> arguments;
    const char* data_path;
    const char* shape_path;
    int use_shape_bitmap, cga, no_npcs, no_mon_files, ignore_diff, time_doors, overwrite;
};

// Numbers follow the field order of Accepted. A repeated switch still gives 1, as --no-npcs with
// -n shows in the last row.
const Accepted accepted[] = {
    {{}, nullptr, nullptr, 0, 0, 0, 0, 0, 0, 0},
    {{"--cga"}, nullptr, nullptr, 0, 1, 0, 0, 0, 0, 0},
    {{"--cga", "--ega"}, nullptr, nullptr, 0, 0, 0, 0, 0, 0, 0},
    {{"-s", "tiles.bmp"}, nullptr, "tiles.bmp", 1, 0, 0, 0, 0, 0, 0},
    // The last of --cga, --ega and -s decides; -s leaves cga alone.
    {{"--shape", "a.bmp", "--ega"}, nullptr, "a.bmp", 0, 0, 0, 0, 0, 0, 0},
    {{"--cga", "-s", "a.bmp"}, nullptr, "a.bmp", 1, 1, 0, 0, 0, 0, 0},
    {{"-n", "--no-mon-files", "game", "--ignore-diff", "-t", "--overwrite"}, "game", nullptr, 0, 0, 1, 1, 1, 1, 1},
    {{"--no-npcs", "--time-doors", "-n"}, nullptr, nullptr, 0, 0, 1, 0, 0, 1, 0},
};

TEST(ReadCommandLine, AcceptedLines) {
    for (const Accepted& c : accepted) {
        const Parsed p = parse(c.arguments);
        SCOPED_TRACE(testing::PrintToString(std::vector<std::string>(c.arguments.begin(), c.arguments.end())));
        EXPECT_EQ(p.result, CommandLineResult::run);
        EXPECT_EQ(p.output, "");
        EXPECT_EQ(text(p.settings.data_path), text(c.data_path));
        EXPECT_EQ(text(p.settings.shape_path), text(c.shape_path));
        EXPECT_EQ(p.settings.use_shape_bitmap, c.use_shape_bitmap);
        EXPECT_EQ(p.settings.cga, c.cga);
        EXPECT_EQ(p.settings.run.render.no_npcs, c.no_npcs);
        EXPECT_EQ(p.settings.run.render.no_mon_files, c.no_mon_files);
        EXPECT_EQ(p.settings.run.render.ignore_diff, c.ignore_diff);
        EXPECT_EQ(p.settings.run.render.time_doors, c.time_doors);
        EXPECT_EQ(p.settings.run.overwrite, c.overwrite);
    }
}

// Asking for help counts as refused too: it prints the usage and returns exit_error.
struct Refused {
    std::vector<const char*> arguments;
    std::string output;  // "usage" stands for the usage text
};

// The reader's own rules (exact spellings, the first error ends the
// reading, ...) are tested in tests/common; these are ostrune's texts.
const Refused refused[] = {
    {{"game", "other"}, "error: illegal parameter 'other'\n"},
    {{"--CGA"}, "error: unknown option '--CGA'\n"},
    {{"-n", "-s"}, "error: no shape bitmap filename\n"},
    {{"--shape"}, "error: no shape bitmap filename\n"},
    {{"--help", "game"}, "usage"},
    {{"game", "-?"}, "usage"},
};

TEST(ReadCommandLine, RefusedLines) {
    const std::string usage = printed_by([] { print_usage(command_line); });
    for (const Refused& c : refused) {
        const Parsed p = parse(c.arguments);
        SCOPED_TRACE(testing::PrintToString(std::vector<std::string>(c.arguments.begin(), c.arguments.end())));
        EXPECT_EQ(p.result, CommandLineResult::exit_error);
        EXPECT_EQ(p.output, c.output == "usage" ? usage : c.output);
    }
}

TEST(PrintUsage, DescriptionsStartInColumn33) {
    const std::string usage = printed_by([] { print_usage(command_line); });
    std::size_t start = 0;
    int option_lines = 0;
    while (start < usage.size()) {
        const std::size_t end = usage.find('\n', start);
        // Must stop the test here: npos + 1 wraps to 0, so the loop would start over forever.
        ASSERT_NE(end, std::string::npos) << "every line ends with a line break";
        const std::string line = usage.substr(start, end - start);
        start = end + 1;
        if (line.rfind("  ", 0) != 0) continue;  // not an option line
        ++option_lines;
        // Options with a short form are indented by 8, the others by 11;
        // the continuation line has only its description.
        const std::size_t option = line.find_first_not_of(' ');
        std::size_t description = option;
        // Index 32 is column 33; a line whose first word is already there is a continuation.
        if (option != 32) {
            EXPECT_EQ(option, line[option + 1] == '-' ? 11u : 8u) << line;
            // Two blanks end the option part, so the single blank in "--shape SHAPES-BMP" is
            // passed over: that part runs from 8 to 28, and its description starts at 32.
            description = line.find_first_not_of(' ', line.find("  ", option));
        }
        EXPECT_EQ(description, 32u) << line;
    }
    // 16 options and 3 continuation lines; a new option or a wrapped description changes this
    // number.
    EXPECT_EQ(option_lines, 19);
}

}  // namespace
