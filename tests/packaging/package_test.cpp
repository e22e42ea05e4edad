// The .deb as CPack makes it from this build: it holds the programs, their
// manual pages, the Debian documents and the web page, and lintian finds no
// error and no warning in it.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <memory>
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

// The .deb, made once for the tests below; empty when a tool is missing
// (`missing` says which) or CPack failed (`failure` says how).
class Package : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        for (const char* tool : {"dpkg-deb", "dpkg-shlibdeps", "lintian"}) {
            if (!e2e::have_program(tool)) {
                missing = tool;
                return;
            }
        }
        packages = std::make_unique<TempDir>();
        const Output cpack = run_tool(CPACK_PATH, {"-G", "DEB", "-B", packages->path().string()}, BUILD_DIR);
        if (cpack.status != 0) {
            failure = cpack.text;
            return;
        }
        for (const auto& entry : std::filesystem::directory_iterator(packages->path())) {
            if (entry.path().extension() == ".deb") deb = entry.path();
        }
        if (deb.empty()) failure = "no .deb:\n" + cpack.text;
    }
    static void TearDownTestSuite() { packages.reset(); }
    void SetUp() override {
        if (!missing.empty()) GTEST_SKIP() << missing << " is not installed";
        ASSERT_TRUE(failure.empty()) << failure;
    }
    // dpkg-deb's list of the package's files.
    static std::string contents() {
        const Output list = run_tool("dpkg-deb", {"--contents", deb.string()});
        EXPECT_EQ(list.status, 0) << list.text;
        return list.text;
    }

    static inline std::unique_ptr<TempDir> packages;
    static inline std::filesystem::path deb;
    static inline std::string missing;
    static inline std::string failure;
};

TEST_F(Package, DebHoldsTheProgramsAndPassesLintian) {
    const std::string list = contents();
    for (const char* file : {"./usr/bin/ostrune", "./usr/bin/karsvik", "./usr/bin/tolbern",
                             "./usr/share/man/man1/ostrune.1.gz", "./usr/share/man/man1/karsvik.1.gz",
                             "./usr/share/man/man1/tolbern.1.gz", "./usr/share/doc/u2maps/copyright",
                             "./usr/share/doc/u2maps/changelog.gz", "./usr/share/doc/u2maps/README.md"}) {
        EXPECT_NE(list.find(std::string(" ") + file + "\n"), std::string::npos)
            << file << " is not in the package:\n"
            << list;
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

// The page in /usr/share/u2maps/site: its files, Leaflet as links into
// libjs-leaflet, which the package depends on.
TEST_F(Package, DebHoldsThePage) {
    if (!DEB_HAS_SITE) GTEST_SKIP() << "this build was configured without a web build (cmake --workflow --preset web)";
    const std::string list = contents();
    const std::string site = "./usr/share/u2maps/site/";
    for (const char* file : {"u2maps.html", "u2maps.js", "u2maps-load.js", "u2maps-worker.js", "u2zip.js", "u2maps.wasm",
                             "u2maps-wasm.js", "u2maps-sw.js", "u2maps.webmanifest", "u2maps-192.png", "u2maps-512.png",
                             "atlas-frame.html", "atlas.js"}) {
        EXPECT_NE(list.find(" " + site + file + "\n"), std::string::npos) << file << " is not in the package:\n" << list;
    }
    EXPECT_NE(list.find(" " + site + "leaflet.js -> ../../javascript/leaflet/leaflet.min.js\n"), std::string::npos) << list;
    EXPECT_NE(list.find(" " + site + "leaflet.css -> ../../javascript/leaflet/leaflet.css\n"), std::string::npos) << list;
    EXPECT_EQ(list.find("leaflet-LICENSE"), std::string::npos) << list;
    const Output depends = run_tool("dpkg-deb", {"--field", deb.string(), "Depends"});
    EXPECT_NE(depends.text.find("libjs-leaflet"), std::string::npos) << depends.text;
}

}  // namespace
