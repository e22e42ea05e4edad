// The .deb as CPack makes it from this build: it holds the programs, their
// manual pages and the Debian documents, and lintian finds no error and no
// warning in it.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <string>

#include "test_files.h"

namespace {

bool have_tool(const std::string& name) {
    return std::system(("command -v " + name + " >/dev/null 2>&1").c_str()) == 0;
}

struct Output {
    int status;
    std::string text;
};

Output run_command(const std::string& command) {
    Output output{-1, ""};
    FILE* pipe = popen((command + " 2>&1").c_str(), "r");
    if (pipe == nullptr) return output;
    char buffer[4096];
    for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;) output.text.append(buffer, n);
    output.status = pclose(pipe);
    return output;
}

std::string quoted(const std::string& text) {
    std::string out = "'";
    for (char c : text) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return out + "'";
}

TEST(Package, DebHoldsTheProgramsAndPassesLintian) {
    for (const char* tool : {"dpkg-deb", "dpkg-shlibdeps", "lintian"}) {
        if (!have_tool(tool)) GTEST_SKIP() << tool << " is not installed";
    }
    TempDir packages;
    const Output cpack = run_command(std::string("cd ") + quoted(BUILD_DIR) + " && " + quoted(CPACK_PATH) +
                                     " -G DEB -B " + quoted(packages.path().string()));
    ASSERT_EQ(cpack.status, 0) << cpack.text;
    std::filesystem::path deb;
    for (const auto& entry : std::filesystem::directory_iterator(packages.path())) {
        if (entry.path().extension() == ".deb") deb = entry.path();
    }
    ASSERT_FALSE(deb.empty()) << cpack.text;

    const Output contents = run_command("dpkg-deb --contents " + quoted(deb.string()));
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
    const Output lintian = run_command("lintian --info " + quoted(deb.string()));
    std::istringstream lines(lintian.text);
    std::string faults;
    for (std::string line; std::getline(lines, line);) {
        if (line.rfind("E: ", 0) == 0 || line.rfind("W: ", 0) == 0) faults += line + "\n";
    }
    EXPECT_EQ(faults, "") << lintian.text;
    std::printf("%s", lintian.text.c_str());
}

}  // namespace
