// ostrune, karsvik and tolbern linked into one binary (every object file of
// each program library, see CMakeLists.txt). Each program, run here in this
// process, must print and write exactly what its own executable does: were
// two libraries to share a name with two meanings, one program would be
// using the other's.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "apple2/run.h"
#include "apple2_sample.h"
#include "pc/run.h"
#include "pc98/run.h"
#include "pc98_sample.h"
#include "pc_sample.h"
#include "program_under_test.h"
#include "test_files.h"

namespace {

namespace fs = std::filesystem;
using Words = std::vector<std::string>;

struct Program {
    const char* name;
    int (*main)(int argc, const char* const* argv);
    const char* executable;
    // Writes the sample release into `release`; returns the arguments that
    // render it.
    Words (*sample)(const fs::path& release);
};

const Program programs[] = {
    {"ostrune",
     [](int argc, const char* const* argv) { return run_command_line(pc::command_line, pc::run_ostrune, argc, argv); },
     OSTRUNE,
     [](const fs::path& release) {
         EXPECT_EQ(pc::write_sample_release(release.string(), nullptr), 0);
         return Words{release.string()};
     }},
    {"karsvik",
     [](int argc, const char* const* argv) { return run_command_line(pc98::command_line, pc98::run_karsvik, argc, argv); },
     KARSVIK,
     [](const fs::path& release) {
         const fs::path image = release / "U2_Ultima.fdi";
         fs::create_directories(release);
         EXPECT_EQ(pc98::write_sample_release(image.c_str()), 0);
         return Words{"-d", image.string()};
     }},
    {"tolbern",
     [](int argc, const char* const* argv) { return run_command_line(apple2::command_line, apple2::run_tolbern, argc, argv); },
     TOLBERN,
     [](const fs::path& release) {
         fs::create_directories(release);
         EXPECT_EQ(apple2::write_sample_release(release.string(), apple2::SectorOrder::dos), 0);
         return Words{"-d1", (release / "U2Master.dsk").string(), "-d2", (release / "U2Galaxy.dsk").string()};
     }},
};

// The current directory, changed for the life of the record.
class InFolder {
public:
    explicit InFolder(const fs::path& folder) : before_(fs::current_path()) { fs::current_path(folder); }
    ~InFolder() {
        std::error_code ignored;
        fs::current_path(before_, ignored);
    }
    InFolder(const InFolder&) = delete;
    InFolder& operator=(const InFolder&) = delete;

private:
    fs::path before_;
};

struct Outcome {
    int status = -1;
    std::string output;
    std::map<std::string, Bytes> files;  // what the run left in its folder
};

std::map<std::string, Bytes> files_in(const fs::path& folder) {
    std::map<std::string, Bytes> files;
    for (const auto& entry : fs::directory_iterator(folder))
        files[entry.path().filename().string()] = read_whole_file(entry.path().string());
    return files;
}

// The program run here, in a fresh folder `folder`.
Outcome run_here(const Program& program, const Words& arguments, const fs::path& folder) {
    fs::create_directories(folder);
    std::vector<const char*> argv = {program.name};
    for (const std::string& argument : arguments) argv.push_back(argument.c_str());
    argv.push_back(nullptr);
    Outcome outcome;
    {
        const InFolder here(folder);
        outcome.output =
            printed_by([&] { outcome.status = program.main(static_cast<int>(argv.size() - 1), argv.data()); });
    }
    outcome.files = files_in(folder);
    return outcome;
}

// The program's own executable, in a fresh folder `folder`.
Outcome run_executable(const Program& program, const Words& arguments, const fs::path& folder) {
    fs::create_directories(folder);
    const e2e::RunResult result = e2e::run_program(program.executable, arguments, folder);
    return {result.status, result.output, files_in(folder)};
}

void expect_same(const Outcome& here, const Outcome& executable) {
    EXPECT_EQ(here.status, executable.status);
    EXPECT_EQ(here.output, executable.output);
    EXPECT_EQ(here.files.size(), executable.files.size());
    for (const auto& [name, bytes] : executable.files) {
        const auto found = here.files.find(name);
        ASSERT_NE(found, here.files.end()) << name;
        EXPECT_TRUE(found->second == bytes) << name;
    }
}

TEST(ProgramsTogether, CommandLinesAreEachProgramsOwn) {
    TempDir temp;
    int folder = 0;
    for (const Program& program : programs) {
        for (const Words& arguments : {Words{"--help"}, Words{"--version"}, Words{"-x"}, Words{"-s"}}) {
            SCOPED_TRACE(testing::Message() << program.name << ' ' << testing::PrintToString(arguments));
            const std::string n = std::to_string(folder++);
            const Outcome here = run_here(program, arguments, temp.path() / ("here" + n));
            expect_same(here, run_executable(program, arguments, temp.path() / ("executable" + n)));
            if (arguments[0] == "--version") {
                EXPECT_EQ(here.output.rfind(std::string(program.name) + " ", 0), 0u);
            }
        }
    }
}

TEST(ProgramsTogether, SampleReleasesDrawAsWithTheirExecutables) {
    TempDir temp;
    for (const Program& program : programs) {
        SCOPED_TRACE(program.name);
        const fs::path folder = temp.path() / program.name;
        Words arguments = program.sample(folder / "release");
        arguments.push_back("-t");
        const Outcome here = run_here(program, arguments, folder / "here");
        EXPECT_EQ(here.status, 0) << here.output;
        EXPECT_EQ(here.files.size(), 31u);
        expect_same(here, run_executable(program, arguments, folder / "executable"));
    }
}

// Each program's atlas and Tiled runs with less memory than they need: at
// whatever point it runs out (a map's pixels, a file's rows, a Tiled map's
// text, the atlas's JSON and pages), the run says so ("error: memory
// exhausted!", or the PNG writer's "error: memory exhaust!" and the file it
// could not write) and ends with status 1, never an abort. The limits come
// down to the least the run finishes in, then step below it, so that the
// failures land on the run's last allocations as well as its first.
TEST(ProgramsTogether, RunningOutOfMemoryIsReported) {
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "AddressSanitizer maps terabytes of shadow memory as it starts: no limit on the address space "
                    "can apply to a program built with it";
#endif
    constexpr uint64_t megabyte = 1u << 20;
    TempDir temp;
    for (const Program& program : programs) {
        const Words release = program.sample(temp.path() / program.name / "release");
        for (const Words& mode : {Words{"--atlas"}, Words{"-f", "tmx"}}) {
            Words arguments = mode;
            arguments.insert(arguments.end(), release.begin(), release.end());
            int runs = 0, reported = 0;
            // True when the run finished; else it must have said why.
            auto finished = [&](uint64_t bytes) {
                SCOPED_TRACE(testing::Message() << program.name << ' ' << mode.back() << ", " << bytes << " bytes");
                const fs::path folder = temp.path() / program.name / std::to_string(runs++);
                fs::create_directories(folder);
                const e2e::RunResult r =
                    e2e::run_program(program.executable, arguments, folder, "", e2e::default_time_limit, bytes);
                if (r.status == 0) return true;
                // Too little to load the C library: the program never started.
                if (r.status == 127 && r.errors.find("error while loading shared libraries") != std::string::npos)
                    return false;
                EXPECT_EQ(r.errors, "");
                EXPECT_EQ(r.status, 1) << "not ended by exit (-1: by a signal, an abort)\n" << r.output;
                EXPECT_NE(r.output.find("memory exhaust"), std::string::npos) << r.output;
                ++reported;
                return false;
            };
            uint64_t low = 4 * megabyte, high = 128 * megabyte;
            ASSERT_FALSE(finished(low));
            ASSERT_TRUE(finished(high));
            while (high - low > megabyte) {
                const uint64_t middle = low + (high - low) / 2;
                (finished(middle) ? high : low) = middle;
            }
            for (uint64_t step = 1; step <= 3; ++step) finished(high - step * megabyte / 4);
            EXPECT_GE(reported, 1) << program.name << ' ' << mode.back();
        }
    }
}
}  // namespace
