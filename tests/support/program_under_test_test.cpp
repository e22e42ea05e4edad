// run_program itself, on programs every system has.
#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>

#include "program_under_test.h"
#include "test_files.h"

namespace {

// Runs common system programs through e2e::run_program and checks what comes back: output, error
// output, status, and what happens when time runs out. Every run names its working folder, while
// input and time limit may be left out. The last test needs no program: it checks that TempDir
// makes separate folders and clears them away.
TEST(RunProgram, ArgumentsArriveAsWritten) {
    // The first argument is printf's format. printf reuses it for each argument left, so every one
    // ends in a bar and the empty one shows up as two bars in a row.
    const std::vector<std::string> arguments = {"%s|", "two words", "it's", "\"quoted\"", "$(echo no)",
                                                "`echo no`", "*", "a;b", "", "-n", "back\\slash"};
    const e2e::RunResult result = e2e::run_program("printf", arguments, std::filesystem::current_path());
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.output, "two words|it's|\"quoted\"|$(echo no)|`echo no`|*|a;b||-n|back\\slash|");
}

TEST(RunProgram, FolderInputAndStatus) {
    TempDir dir;
    const e2e::RunResult pwd = e2e::run_program("pwd", {"-P"}, dir.path());
    // pwd -P prints the path with symbolic links resolved, so the expected path must be resolved
    // too.
    EXPECT_EQ(pwd.output, std::filesystem::canonical(dir.path()).string() + "\n");

    std::string input(300000, 'x');  // more than a pipe holds
    input += "\nend\n";
    EXPECT_EQ(e2e::run_program("cat", {}, dir.path(), input).output, input);
    // Without input, cat can only finish if its standard input is already at its end.
    EXPECT_EQ(e2e::run_program("cat", {}, dir.path()).output, "");

    const e2e::RunResult failed = e2e::run_program("sh", {"-c", "echo out; echo err >&2; exit 3"}, dir.path());
    EXPECT_EQ(failed.status, 3);
    EXPECT_EQ(failed.output, "out\n");
    EXPECT_EQ(failed.errors, "err\n");

    EXPECT_EQ(e2e::run_program(dir.file("no-such-program"), {}, dir.path()).status, 127);
    // The shell dies by signal 9 and leaves no exit status, which is reported as -1.
    EXPECT_EQ(e2e::run_program("sh", {"-c", "kill -9 $$"}, dir.path()).status, -1);
}

TEST(RunProgram, HungProgramIsKilledAndTheTestFails) {
    const auto start = std::chrono::steady_clock::now();
    e2e::RunResult result;
    EXPECT_NONFATAL_FAILURE(
        result = e2e::run_program("sleep", {"30"}, std::filesystem::current_path(), "", std::chrono::seconds(1)),
        "was killed");
    EXPECT_TRUE(result.timed_out);
    EXPECT_EQ(result.status, -1);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10));
}

TEST(RunProgram, FindsProgramsInPath) {
    EXPECT_TRUE(e2e::have_program("sh"));
    EXPECT_FALSE(e2e::have_program("no-such-program-here"));
    EXPECT_TRUE(e2e::tool_succeeds("sh", {"-c", "exit 0"}));
    EXPECT_FALSE(e2e::tool_succeeds("sh", {"-c", "exit 1"}));
    EXPECT_FALSE(e2e::tool_succeeds("no-such-program-here", {}));
}

// Each folder is new and goes with everything in it, read-only folders too.
TEST(TempDir, FreshAndRemovedWhole) {
    namespace fs = std::filesystem;
    fs::path kept;
    {
        TempDir one, two;
        ASSERT_TRUE(fs::is_directory(one.path()));
        EXPECT_NE(one.path(), two.path());
        EXPECT_TRUE(fs::is_empty(one.path()));
        kept = one.path();
        const fs::path locked = one.path() / "a" / "locked";
        fs::create_directories(locked);
        write_whole_file((locked / "file").string(), Bytes{1, 2, 3});
        // The inner folder must come first: once "a" has no permissions, nothing below it can be
        // reached by path.
        fs::permissions(locked, fs::perms::owner_read | fs::perms::owner_exec);
        fs::permissions(one.path() / "a", fs::perms::none);
    }
    EXPECT_FALSE(fs::exists(kept));
}

}  // namespace
