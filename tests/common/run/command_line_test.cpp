// The rules of the command-line reader, on a small table of its own: the
// programs' own tests cover only their options and texts.
#include <string>
#include <vector>

#include "base/version.h"
#include "run/command_line.h"
#include "test_files.h"

namespace {

// The defaults let a test tell an untouched field from one that was set: "-s" followed by an empty
// word leaves shape as "", not "(none)".
struct Settings {
    std::string shape = "(none)";
    std::string path = "(none)";
    int blur = 0;
    bool quiet = false;
    bool loud = false;
};

// An entry holds the spellings, the error for a missing argument, the handler and the usage line.
// A null error text marks an option that takes no argument, so its handler ignores the second
// parameter. The blur handler counts instead of setting a flag, which shows that each spelling was
// applied: "-B --blur" gives 2.
constexpr Option<Settings> first_options[] = {
    {{"-s", "--shape"}, "error: no shape file", [](Settings& s, const char* a) { s.shape = a; },
     "  -s|--shape FILE   the shapes\n"},
    {{"-q", "--quiet", "--silent"}, nullptr, [](Settings& s, const char*) { s.quiet = true; }, "  -q|--quiet\n"},
    {{"-B", "--blur"}, nullptr, [](Settings& s, const char*) { ++s.blur; }, "  -B|--blur\n"},
};
// Help and version carry an action in place of a handler: they end the reading and change no
// setting.
constexpr Option<Settings> second_options[] = {
    {{"--loud"}, nullptr, [](Settings& s, const char*) { s.loud = true; }, "     --loud\n"},
    {{"-?", "--help"}, nullptr, nullptr, "  -?|--help\n", OptionAction::help},
    {{"--version"}, nullptr, nullptr, "     --version\n", OptionAction::version},
};
constexpr auto options = join_options(first_options, second_options);

// A handler for positional words and an ending for the usage text are both given here; the table
// below leaves both at their defaults.
constexpr CommandLine<Settings> with_path{"demo", "[options] [PATH]", options,
                                          [](Settings& s, const char* word) { s.path = word; }, "\nend\n"};
constexpr CommandLine<Settings> without_path{"demo", "[options]", options};

// Repeats the usage lines of both tables in joined order, so a changed option text or a new option
// has to be entered here too.
const std::string option_lines =
    "  -s|--shape FILE   the shapes\n"
    "  -q|--quiet\n"
    "  -B|--blur\n"
    "     --loud\n"
    "  -?|--help\n"
    "     --version\n";
const std::string usage_text = "usage: demo [options] [PATH]\noption:\n" + option_lines + "\nend\n";

struct Read {
    CommandLineResult result = CommandLineResult::run;
    Settings settings;
    std::string output;
};

// Takes the words by value because the program name is put in front, as in main: {"-s", "a"} is
// read with a count of 3. No null follows the last word, so the count is the reader's only bound.
Read read(const CommandLine<Settings>& command_line, std::vector<const char*> words) {
    words.insert(words.begin(), "demo");
    Read read;
    read.output = printed_by([&] {
        read.result = read_command_line(command_line, static_cast<int>(words.size()), words.data(), read.settings);
    });
    return read;
}

// The fields after output have the same defaults as Settings, so a row names them only as far as
// the last one that differs.
struct Case {
    std::vector<const char*> words;
    CommandLineResult result;
    std::string output;  // "usage" and "version" stand for those texts
    std::string shape = "(none)", path = "(none)";
    int blur = 0;
    bool quiet = false;
};

constexpr auto run = CommandLineResult::run;
constexpr auto exit_ok = CommandLineResult::exit_ok;
constexpr auto exit_error = CommandLineResult::exit_error;

const Case cases[] = {
    {{}, run, ""},
    // Any of an option's spellings, and nothing but them.
    {{"--silent", "-B", "--blur"}, run, "", "(none)", "(none)", 2, true},
    {{"--shap", "a"}, exit_error, "error: unknown option '--shap'\n"},
    {{"--SHAPE", "a"}, exit_error, "error: unknown option '--SHAPE'\n"},
    {{"--shape=a"}, exit_error, "error: unknown option '--shape=a'\n"},
    {{"-qB"}, exit_error, "error: unknown option '-qB'\n"},
    {{"-"}, exit_error, "error: unknown option '-'\n"},
    // An argument is the next word, whatever it looks like.
    {{"-s", "-q"}, run, "", "-q"},
    {{"-s", "--help", "x"}, run, "", "--help", "x"},
    {{"-s", ""}, run, "", ""},
    {{"-s"}, exit_error, "error: no shape file\n"},
    {{"-q", "--shape"}, exit_error, "error: no shape file\n"},
    // Left to right: the later one wins.
    {{"-s", "a", "--shape", "b"}, run, "", "b"},
    // One positional word, anywhere; an empty word is one too.
    {{"-q", "p", "-s", "a"}, run, "", "a", "p", 0, true},
    {{""}, run, "", "(none)", ""},
    {{"p", "q"}, exit_error, "error: illegal parameter 'q'\n"},
    // The first error, help or version ends the reading.
    {{"-x", "-y"}, exit_error, "error: unknown option '-x'\n"},
    {{"-x", "--help"}, exit_error, "error: unknown option '-x'\n"},
    {{"--help", "-x", "p", "q"}, exit_error, "usage"},
    {{"p", "-?"}, exit_error, "usage"},
    {{"p", "q", "--help"}, exit_error, "error: illegal parameter 'q'\n"},
    {{"--version", "-x"}, exit_ok, "version"},
    {{"-s", "a", "--version", "--help"}, exit_ok, "version"},
    {{"--help", "--version"}, exit_error, "usage"},
};

TEST(CommandLineReader, Rules) {
    const std::string version = std::string("demo ") + u2_version + "\n";
    for (const Case& c : cases) {
        // The words are copied into strings so that a failure shows their text and not pointer
        // values.
        SCOPED_TRACE(testing::PrintToString(std::vector<std::string>(c.words.begin(), c.words.end())));
        const Read r = read(with_path, c.words);
        EXPECT_EQ(r.result, c.result);
        EXPECT_EQ(r.output, c.output == "usage" ? usage_text : c.output == "version" ? version : c.output);
        // A reading that ended early is judged by its result and output alone; whatever options
        // were applied before the stop are not compared.
        if (c.result != run) continue;
        EXPECT_EQ(r.settings.shape, c.shape);
        EXPECT_EQ(r.settings.path, c.path);
        EXPECT_EQ(r.settings.blur, c.blur);
        EXPECT_EQ(r.settings.quiet, c.quiet);
    }
}

TEST(CommandLineReader, TableWithoutPositionalRefusesEveryWord) {
    // The empty word must be refused as well, with nothing between the quotes of the message.
    for (const char* word : {"p", ""}) {
        const Read r = read(without_path, {"-q", word});
        EXPECT_EQ(r.result, exit_error);
        EXPECT_EQ(r.output, std::string("error: illegal parameter '") + word + "'\n");
    }
    // Its usage text: the default ending.
    const std::string usage = printed_by([] { print_usage(without_path); });
    EXPECT_EQ(usage, "usage: demo [options]\noption:\n" + option_lines + "\n");
}

TEST(CommandLineReader, JoinedTableKeepsBothInOrder) {
    // An assertion that stops the test, since the loop below indexes up to options[5].
    ASSERT_EQ(options.size(), 6u);
    for (std::size_t i = 0; i < 3; ++i) {
        EXPECT_STREQ(options[i].names[0], first_options[i].names[0]);
        EXPECT_STREQ(options[3 + i].names[0], second_options[i].names[0]);
    }
    // An option of the second part is found and applied.
    EXPECT_TRUE(read(with_path, {"--loud"}).settings.loud);
}

TEST(CommandLineRunner, ExitStatusAndWhenTheRunHappens) {
    // Static, because the lambda has to turn into a plain function pointer and so can't capture
    // locals.
    static int runs = 0;
    static Settings seen;
    const auto program = [](const Settings& settings) {
        ++runs;
        seen = settings;
        // Neither 0 nor 1, so it can't be confused with the statuses for version, help and errors.
        return 7;
    };
    // The words here include the program name, because they go to run_command_line directly and
    // not through read().
    struct {
        std::vector<const char*> words;
        int status;
        int runs;
    } const cases[] = {
        {{"demo", "-B", "p"}, 7, 1},
        {{"demo", "--version"}, 0, 0},
        {{"demo", "--help"}, 1, 0},
        {{"demo", "-x"}, 1, 0},
    };
    for (const auto& c : cases) {
        // Reset for each case, so the count tells whether this command line started the program.
        runs = 0;
        int status = -1;
        printed_by([&] {
            status = run_command_line(with_path, +program, static_cast<int>(c.words.size()), c.words.data());
        });
        EXPECT_EQ(status, c.status) << c.words.back();
        EXPECT_EQ(runs, c.runs) << c.words.back();
    }
    // Only the first case reaches the program, so its settings are still here after the loop: one
    // -B and the word p.
    EXPECT_EQ(seen.blur, 1);
    EXPECT_EQ(seen.path, "p");
}

}  // namespace
