// The .deb as CPack makes it from this build: it holds the programs, their
// manual pages and the Debian documents, and lintian finds no error and no
// warning in it.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <sstream>
#include <string>

#include "program_under_test.h"
#include "test_files.h"

namespace {

// A tool's status and everything it printed, standard error after standard
// output.
struct Output {
    int status;
    std::string text;
};

Output run_tool(const std::string& tool, const std::vector<std::string>& arguments,
                const std::filesystem::path& folder = std::filesystem::current_path()) {
    const e2e::RunResult result = e2e::run_program(tool, arguments, folder, "", std::chrono::seconds(900));
    return {result.status, result.output + result.errors};
}

TEST(Package, DebHoldsTheProgramsAndPassesLintian) {
    for (const char* tool : {"dpkg-deb", "dpkg-shlibdeps", "lintian"}) {
        if (!e2e::have_program(tool)) GTEST_SKIP() << tool << " is not installed";
    }
    TempDir packages;
    const Output cpack = run_tool(CPACK_PATH, {"-G", "DEB", "-B", packages.path().string()}, BUILD_DIR);
    ASSERT_EQ(cpack.status, 0) << cpack.text;
    std::filesystem::path deb;
    for (const auto& entry : std::filesystem::directory_iterator(packages.path())) {
        if (entry.path().extension() == ".deb") deb = entry.path();
    }
    ASSERT_FALSE(deb.empty()) << cpack.text;

    const Output contents = run_tool("dpkg-deb", {"--contents", deb.string()});
    ASSERT_EQ(contents.status, 0) << contents.text;
    for (const char* file : {"./usr/bin/ostrune", "./usr/bin/karsvik", "./usr/bin/tolbern",
                             "./usr/share/man/man1/ostrune.1.gz", "./usr/share/man/man1/karsvik.1.gz",
                             "./usr/share/man/man1/tolbern.1.gz", "./usr/share/doc/u2maps/copyright",
                             "./usr/share/doc/u2maps/changelog.gz", "./usr/share/doc/u2maps/README.md"}) {
        EXPECT_NE(contents.text.find(std::string(" ") + file + "\n"), std::string::npos)
            << file << " is not in the package:\n"
            << contents.text;
    }

    // Every finding, the informational ones too, is printed; errors and
    // warnings fail the test.
    const Output lintian = run_tool("lintian", {"--info", deb.string()});
    std::istringstream lines(lintian.text);
    std::string faults;
    for (std::string line; std::getline(lines, line);) {
        if (line.rfind("E: ", 0) == 0 || line.rfind("W: ", 0) == 0) faults += line + "\n";
    }
    EXPECT_EQ(faults, "") << lintian.text;
    std::printf("%s", lintian.text.c_str());
}

}  // namespace
