// The three programs against failing disks and odd places: a full device, a
// tiny file system, a read-only folder, an output name taken by a folder,
// inputs that are folders or FIFOs, inputs removed or cut short since the
// last run. Each must end with an "error: " line and exit status 1, keep the
// files written before, and go no further than the file that failed.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "apple2_sample.h"
#include "maps/map_rows.h"
#include "pc98_sample.h"
#include "pc_sample.h"
#include "program_under_test.h"
#include "test_files.h"

namespace fs = std::filesystem;

namespace {

// Opens at the end so that the position gives the size. A file that can't be opened gives the same
// empty result as an empty file.
Bytes read_bytes(const fs::path& path) {
    std::ifstream in(path, std::ios::binary | std::ios::ate);
    if (!in) return {};
    Bytes bytes(static_cast<size_t>(in.tellg()));
    in.seekg(0);
    in.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    return bytes;
}

// A tmpfs mounted on a folder for the life of the record (root only).
class TinyFilesystem {
public:
    TinyFilesystem(const fs::path& where, uint64_t bytes) : where_(where), options_("size=" + std::to_string(bytes)) {
        fs::create_directories(where_);
        // Without the right to mount, this leaves an ordinary folder behind, so callers have to
        // ask mounted() before relying on the size limit.
        mounted_ = mount("tmpfs", where_.c_str(), "tmpfs", 0, options_.c_str()) == 0;
    }
    ~TinyFilesystem() {
        // A lazy unmount takes the folder out of the tree at once, even while something still uses
        // it. As a local of a test, the mount goes before the fixture's temporary folder is
        // deleted.
        if (mounted_) umount2(where_.c_str(), MNT_DETACH);
    }
    // A copy would unmount the same folder a second time.
    TinyFilesystem(const TinyFilesystem&) = delete;
    TinyFilesystem& operator=(const TinyFilesystem&) = delete;
    bool mounted() const { return mounted_; }
    // Changes the existing mount in place, so files written before the call stay readable.
    bool make_read_only() {
        return mount(nullptr, where_.c_str(), nullptr, MS_REMOUNT | MS_RDONLY, options_.c_str()) == 0;
    }

private:
    fs::path where_;
    std::string options_;
    bool mounted_ = false;
};

using e2e::RunResult;

// Feeds `bytes` into the FIFO once a reader opens it; gives up when none
// comes before the deadline, so that the test itself never hangs.
void feed_fifo(const fs::path& fifo, const Bytes& bytes, int seconds) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    int fd = -1;
    // A non-blocking open for writing fails with ENXIO as long as the FIFO has no reader, which
    // makes it possible to poll every 10 ms. A blocking open would wait without limit for a reader
    // that may not come.
    while ((fd = open(fifo.c_str(), O_WRONLY | O_NONBLOCK)) < 0) {
        if (errno != ENXIO || std::chrono::steady_clock::now() > deadline) return;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    fcntl(fd, F_SETFL, 0);  // blocking from here; the reader's end closing ends it (EPIPE)
    size_t done = 0;
    // A pipe holds only a limited amount, so one write may take just part of the bytes and the
    // rest follows from where it stopped.
    while (done < bytes.size()) {
        const ssize_t count = write(fd, bytes.data() + done, bytes.size() - done);
        // When the reader has gone, the write returns -1 because the fixture ignores SIGPIPE;
        // otherwise the signal would end the whole test process.
        if (count <= 0) break;
        done += static_cast<size_t>(count);
    }
    close(fd);
}

// One program with a copy of its sample release in a folder of its own.
struct Program {
    const char* name;
    const char* binary;
    // The lambdas in the table capture nothing, so they convert to plain function pointers.
    int (*write_sample)(const fs::path& release);  // 0 when written
    // The input read first (a disk image, or the executable with the tiles)
    // and one read after the tiles, relative to the release folder.
    const char* first_input;
    // May be the same file as first_input when the release is a single disk image, as for karsvik.
    const char* later_input;
    std::vector<std::string> (*arguments)(const fs::path& release);
};

// The order matters: ChosenMapsNeedOnlyTheirOwnFiles picks ostrune as entry 0 and tolbern as entry
// 2. ostrune is given the release folder itself, the other two are given their disk images by
// option.
const Program programs[] = {
    {"ostrune", OSTRUNE, [](const fs::path& release) { return pc::write_sample_release(release.string(), nullptr); },
     "U2EGA.EXE", "MAPG93",
     [](const fs::path& release) { return std::vector<std::string>{release.string()}; }},
    {"karsvik", KARSVIK,
     [](const fs::path& release) { return pc98::write_sample_release((release / "U2_Ultima.fdi").c_str()); },
     "U2_Ultima.fdi", "U2_Ultima.fdi",
     [](const fs::path& release) { return std::vector<std::string>{"-d", (release / "U2_Ultima.fdi").string()}; }},
    {"tolbern", TOLBERN,
     [](const fs::path& release) { return apple2::write_sample_release(release.string(), apple2::SectorOrder::dos); },
     "U2Master.dsk", "U2Galaxy.dsk",
     [](const fs::path& release) {
         return std::vector<std::string>{"-d1", (release / "U2Master.dsk").string(), "-d2",
                                         (release / "U2Galaxy.dsk").string()};
     }},
};

// Counts from 0, while --map on the command line counts from 1: map 31 there is index 30 here. The
// index is not checked.
const char* map_name(int i) { return map_rows[static_cast<size_t>(i)].bmp_name; }

// The samples and the maps a clean run draws from them, made once.
class Hardening : public testing::Test {
protected:
    static void SetUpTestSuite() {
        // Turns a write to a closed FIFO into an EPIPE error, which feed_fifo needs to end
        // quietly.
        signal(SIGPIPE, SIG_IGN);
        // Held by a static pointer because the folder is made before the first test object exists
        // and outlives each of them.
        store_ = new TempDir;
        for (const Program& program : programs) {
            const fs::path release = store_->path() / (std::string(program.name) + "-release");
            const fs::path maps = store_->path() / (std::string(program.name) + "-maps");
            fs::create_directories(release);
            fs::create_directories(maps);
            ASSERT_EQ(program.write_sample(release), 0) << program.name;
            // These maps are the yardstick for the other tests. They come from the programs under
            // test, so a match shows that a map is unchanged, not that it was drawn correctly.
            const RunResult clean = run(program, release, maps);
            ASSERT_EQ(clean.status, 0) << program.name << ": " << clean.output;
        }
    }
    static void TearDownTestSuite() {
        delete store_;
        store_ = nullptr;
    }

    // The program on `release` with --overwrite, in the folder `maps`.
    static RunResult run(const Program& program, const fs::path& release, const fs::path& maps,
                         std::chrono::seconds limit = e2e::default_time_limit) {
        // The program starts inside the maps folder and gets no output option, so its messages
        // name the maps without a path. --overwrite is needed because several tests put something
        // under a map's name first.
        std::vector<std::string> arguments = program.arguments(release);
        arguments.push_back("--overwrite");
        return e2e::run_program(program.binary, arguments, maps, "", limit);
    }
    // Shared by the whole suite, so tests must leave it as it is; those that change an input work
    // on release_copy().
    static fs::path sample(const Program& program) { return store_->path() / (std::string(program.name) + "-release"); }
    static Bytes clean_map(const Program& program, int i) {
        return read_bytes(store_->path() / (std::string(program.name) + "-maps") / map_name(i));
    }

    // A copy of the program's release in this test's own folder.
    fs::path release_copy(const Program& program) {
        // The name is the same on each call within a test, and the copy fails on files that
        // already exist. Tests that go through several variants therefore remove the folder at the
        // end of each round.
        const fs::path release = work_.path() / (std::string(program.name) + "-release");
        fs::copy(sample(program), release, fs::copy_options::recursive);
        return release;
    }
    // The same kind gives the same folder again, with whatever an earlier round left in it.
    fs::path output_folder(const Program& program, const std::string& kind) {
        const fs::path folder = work_.path() / (std::string(program.name) + "-" + kind);
        fs::create_directories(folder);
        return folder;
    }

    // New for each test, unlike the shared store.
    TempDir work_;

private:
    static TempDir* store_;
};

TempDir* Hardening::store_ = nullptr;

// The run ended in failure, said so on its last line, and did not hang.
void expect_failure(const RunResult& result) {
    EXPECT_FALSE(result.timed_out);
    EXPECT_EQ(result.status, 1);
    const std::string& out = result.output;
    // Looks for the line break before the final one. For "a\nerror: b\n", 11 characters long, the
    // search starts at 9 and finds 1, so the last line starts at 2. With no earlier break the
    // whole output is the last line.
    const size_t last = out.rfind('\n', out.size() >= 2 ? out.size() - 2 : 0);
    const std::string last_line = out.substr(last == std::string::npos ? 0 : last + 1);
    // Searching backwards from position 0 can match only at the start, so this is a test for a
    // prefix.
    EXPECT_EQ(last_line.rfind("error: ", 0), 0u) << out;
}

size_t count_maps(const fs::path& folder) {
    size_t count = 0;
    // The status is taken without following links, so a link to a device counts as a map, and so
    // does a folder with a map's name.
    for (int i = 0; i < map_count; ++i) count += fs::exists(fs::symlink_status(folder / map_name(i)));
    return count;
}

TEST_F(Hardening, FullDeviceFailsTheMapThatGoesThere) {
    if (!fs::exists("/dev/full")) GTEST_SKIP() << "no /dev/full here";
    for (const Program& program : programs) {
        SCOPED_TRACE(program.name);
        const fs::path maps = output_folder(program, "full");
        // Only the second map goes to the device, where each write fails for lack of space; the
        // first is an ordinary file.
        fs::create_symlink("/dev/full", maps / map_name(1));
        const RunResult result = run(program, sample(program), maps);
        expect_failure(result);
        EXPECT_NE(result.output.find("error: write bitmap file '" + std::string(map_name(1)) + "'"), std::string::npos);
        EXPECT_EQ(read_bytes(maps / map_name(0)), clean_map(program, 0));
        // The program must not replace or delete what stood under the name.
        EXPECT_TRUE(fs::is_symlink(maps / map_name(1)));
        // The first map and the link: nothing was started after the failure.
        EXPECT_EQ(count_maps(maps), 2u);
    }
}

TEST_F(Hardening, TinyFileSystemRunsOutInTheSecondMap) {
    for (const Program& program : programs) {
        SCOPED_TRACE(program.name);
        const fs::path maps = output_folder(program, "tiny");
        const uint64_t first = clean_map(program, 0).size();
        // Room for one and a half maps, so the first fits and a second of about that size runs out
        // of space partway.
        TinyFilesystem tiny(maps, first + first / 2);
        if (!tiny.mounted()) GTEST_SKIP() << "can't mount a tmpfs here (needs root)";
        const RunResult result = run(program, sample(program), maps);
        expect_failure(result);
        EXPECT_NE(result.output.find("error: write bitmap file '" + std::string(map_name(1)) + "'"), std::string::npos);
        EXPECT_EQ(read_bytes(maps / map_name(0)), clean_map(program, 0));
        // The second name counts too: its file was created before the space ran out and is left in
        // place.
        EXPECT_EQ(count_maps(maps), 2u);
    }
}

TEST_F(Hardening, ReadOnlyFolderKeepsTheMapAlreadyInIt) {
    for (const Program& program : programs) {
        SCOPED_TRACE(program.name);
        const fs::path maps = output_folder(program, "read-only");
        // The second map's picture goes under the first map's name, so a program that overwrote
        // the file after all would leave different bytes.
        const Bytes earlier = clean_map(program, 1);
        TinyFilesystem place(maps, 64 << 20);
        // Root passes over permission bits, so it needs a mount that is read-only as a whole; for
        // other users the bits are enough.
        if (geteuid() == 0) {
            if (!place.mounted()) GTEST_SKIP() << "running as root and can't mount a read-only tmpfs";
            // The stream is a temporary and closes at the end of the statement. That has to happen
            // before the remount, which is refused while a file is open for writing.
            std::ofstream(maps / map_name(0), std::ios::binary)
                .write(reinterpret_cast<const char*>(earlier.data()), static_cast<std::streamsize>(earlier.size()));
            ASSERT_TRUE(place.make_read_only());
        } else {
            std::ofstream(maps / map_name(0), std::ios::binary)
                .write(reinterpret_cast<const char*>(earlier.data()), static_cast<std::streamsize>(earlier.size()));
            // The file loses its write bit against being overwritten, and the folder loses its own
            // against being given new files.
            fs::permissions(maps / map_name(0), fs::perms::owner_read, fs::perm_options::replace);
            fs::permissions(maps, fs::perms::owner_read | fs::perms::owner_exec, fs::perm_options::replace);
        }
        const RunResult result = run(program, sample(program), maps);
        expect_failure(result);
        EXPECT_NE(result.output.find("error: open '" + std::string(map_name(0)) + "'"), std::string::npos);
        EXPECT_EQ(read_bytes(maps / map_name(0)), earlier);
        EXPECT_EQ(count_maps(maps), 1u);
    }
}

TEST_F(Hardening, OutputNameTakenByAFolder) {
    for (const Program& program : programs) {
        SCOPED_TRACE(program.name);
        const fs::path maps = output_folder(program, "folder-named");
        fs::create_directories(maps / map_name(0));
        // A file inside shows that the folder was neither emptied nor replaced.
        std::ofstream(maps / map_name(0) / "kept.txt") << "kept\n";
        const RunResult result = run(program, sample(program), maps);
        expect_failure(result);
        EXPECT_NE(result.output.find("error: open '" + std::string(map_name(0)) + "'"), std::string::npos);
        EXPECT_TRUE(fs::exists(maps / map_name(0) / "kept.txt"));
        // The one found is the folder itself, since count_maps goes by name and not by kind.
        EXPECT_EQ(count_maps(maps), 1u);
    }
}

// Inputs that are not plain files: nothing is drawn from them.
TEST_F(Hardening, InputThatIsAFolderOrAFifo) {
    for (const Program& program : programs) {
        for (const char* kind : {"folder", "fifo"}) {
            SCOPED_TRACE(std::string(program.name) + " " + kind);
            const fs::path release = release_copy(program);
            const fs::path input = release / program.first_input;
            // Read before the file is removed, because the FIFO will deliver the same bytes. A
            // program that accepted a FIFO would get a good input and be caught by the maps it
            // draws.
            const Bytes bytes = read_bytes(input);
            fs::remove(input);
            std::thread feeder;
            if (std::string(kind) == "folder") {
                fs::create_directories(input);
            } else {
                // Checked before the thread starts: leaving the test with a thread not yet joined
                // would end the process.
                ASSERT_EQ(mkfifo(input.c_str(), 0600), 0);
                feeder = std::thread(feed_fifo, input, bytes, 60);
            }
            const fs::path maps = output_folder(program, kind);
            // Twice the feeder's 60 seconds, so a program still waiting on the FIFO is not cut off
            // before the feeder has given up.
            expect_failure(run(program, release, maps, std::chrono::seconds(120)));
            // Has to come before the release is removed. If the program never opened the FIFO,
            // this waits until the feeder's deadline.
            if (feeder.joinable()) feeder.join();
            EXPECT_EQ(count_maps(maps), 0u);
            fs::remove_all(release);
        }
    }
}

// The maps of the last run stay as they were when an input has gone or
// been cut short since.
TEST_F(Hardening, InputRemovedOrCutShortSinceTheLastRun) {
    for (const Program& program : programs) {
        for (const char* change : {"removed", "cut short"}) {
            SCOPED_TRACE(std::string(program.name) + " " + change);
            const fs::path release = release_copy(program);
            const fs::path maps = output_folder(program, "rerun");
            // Stands in for an earlier full run by copying the clean maps. Both changes share the
            // folder, so the second round has to overwrite the files of the first.
            for (int i = 0; i < map_count; ++i)
                fs::copy_file(sample(program).parent_path() / (std::string(program.name) + "-maps") / map_name(i),
                              maps / map_name(i), fs::copy_options::overwrite_existing);
            const fs::path input = release / program.later_input;
            if (std::string(change) == "removed") fs::remove(input);
            else fs::resize_file(input, fs::file_size(input) / 2);
            // The program runs with --overwrite, so it is free to replace the maps; that they
            // survive shows it failed before writing to them.
            expect_failure(run(program, release, maps));
            for (int i = 0; i < map_count; ++i) EXPECT_EQ(read_bytes(maps / map_name(i)), clean_map(program, i)) << i;
            fs::remove_all(release);
        }
    }
}

// The options every program shares: an output folder, a choice of maps, the
// list and the version. Each leaves the maps of a full run untouched.

// The program on `release` with --overwrite and `more`, in `folder`.
RunResult run_with(const Program& program, const fs::path& release, const fs::path& folder,
                   const std::vector<std::string>& more) {
    std::vector<std::string> arguments = program.arguments(release);
    arguments.push_back("--overwrite");
    // The extra words come last, after the release and --overwrite.
    arguments.insert(arguments.end(), more.begin(), more.end());
    return e2e::run_program(program.binary, arguments, folder);
}

TEST_F(Hardening, OutputFolderIsMadeWithItsParents) {
    for (const Program& program : programs) {
        SCOPED_TRACE(program.name);
        const fs::path here = output_folder(program, "here");
        // Three levels that don't exist yet, the last with spaces in its name.
        const fs::path deep = work_.path() / program.name / "maps" / "of the game";
        const RunResult result = run_with(program, sample(program), here, {"-o", deep.string()});
        EXPECT_EQ(result.status, 0) << result.output;
        // With -o the working folder must stay free of maps.
        EXPECT_EQ(count_maps(here), 0u);
        for (int i = 0; i < map_count; ++i) EXPECT_EQ(read_bytes(deep / map_name(i)), clean_map(program, i)) << i;
    }
}

TEST_F(Hardening, OutputFolderThatCannotBeMade) {
    const fs::path file = work_.path() / "a-file";
    std::ofstream(file) << "in the way\n";
    const fs::path read_only = work_.path() / "read-only";
    // The constructor also creates the folder, so the branch for permissions finds it there
    // already.
    TinyFilesystem place(read_only, 1 << 20);
    if (geteuid() == 0 && place.mounted()) {
        place.make_read_only();
    } else {
        fs::create_directories(read_only);
        fs::permissions(read_only, fs::perms::owner_read | fs::perms::owner_exec, fs::perm_options::replace);
    }
    for (const Program& program : programs) {
        // Three obstacles: the name is a file, a parent is a file, and a parent two levels up
        // can't be written to.
        for (const fs::path& folder : {file, file / "below", read_only / "maps" / "deeper"}) {
            SCOPED_TRACE(std::string(program.name) + " -o " + folder.string());
            const fs::path here = output_folder(program, "cannot");
            const RunResult result = run_with(program, sample(program), here, {"-o", folder.string()});
            EXPECT_EQ(result.status, 1);
            // Only the start is compared; the reason after the colon is left open.
            EXPECT_EQ(result.output.rfind("error: output folder '" + folder.string() + "': ", 0), 0u) << result.output;
            // A single line in all, so the program stopped there and reported nothing further.
            EXPECT_EQ(std::count(result.output.begin(), result.output.end(), '\n'), 1) << result.output;
            EXPECT_EQ(count_maps(here), 0u);
        }
    }
    // No part of the deeper path may be left behind either.
    EXPECT_FALSE(fs::exists(read_only / "maps"));
}

TEST_F(Hardening, ChosenMapsOnly) {
    // Selections count from 1 and the expected maps from 0. Names match whatever their case, and
    // spaces, dots and underscores may stand for one another. Commas and repeated options add up:
    // "31,3" with "legends" gives 0, 2 and 30.
    const struct {
        std::vector<std::string> selections;
        std::vector<int> maps;
    } cases[] = {
        {{"1"}, {0}},
        {{"LEGENDS"}, {0}},
        {{"BC.Le_Jester"}, {5}},
        {{"b.c. le jester"}, {5}},
        {{"x.ozy's_palace"}, {30}},
        {{"31,3", "legends"}, {0, 2, 30}},
    };
    for (const Program& program : programs) {
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(program.name) + " --map " + c.selections[0]);
            std::vector<std::string> words;
            for (const std::string& selection : c.selections) words.insert(words.end(), {"--map", selection});
            // The position of the case in the array gives it a folder of its own, so maps from an
            // earlier case can't upset the count.
            const fs::path here = work_.path() / program.name / ("chosen-" + std::to_string(&c - cases));
            fs::create_directories(here);
            const RunResult result = run_with(program, sample(program), here, words);
            EXPECT_EQ(result.status, 0) << result.output;
            // The exact count rules out extra maps, and the loop below then checks the chosen
            // ones.
            EXPECT_EQ(count_maps(here), c.maps.size());
            for (int i : c.maps) EXPECT_EQ(read_bytes(here / map_name(i)), clean_map(program, i)) << i;
        }
    }
}

// Asking for a map that does not exist, for the list or for the version
// opens nothing: the release named here is not there at all.
TEST_F(Hardening, ListVersionAndUnknownMapOpenNothing) {
    for (const Program& program : programs) {
        SCOPED_TRACE(program.name);
        const fs::path here = output_folder(program, "nothing");
        const fs::path nowhere = work_.path() / "no release here";

        // One good part does not save the list, and the message names just the part that was not
        // found.
        RunResult result = run_with(program, nowhere, here, {"--map", "2,Atlantis"});
        EXPECT_EQ(result.status, 1);
        EXPECT_EQ(result.output, "error: unknown map 'Atlantis'\n");

        result = run_with(program, nowhere, here, {"--version"});
        EXPECT_EQ(result.status, 0);
        EXPECT_EQ(result.output, std::string(program.name) + " " + U2_VERSION + "\n");

        result = run_with(program, nowhere, here, {"--list"});
        EXPECT_EQ(result.status, 0);
        // One line for each map and no heading, or the count would differ.
        EXPECT_EQ(std::count(result.output.begin(), result.output.end(), '\n'), map_count);
        // Starts after the first line break. The number is padded to two places, hence the leading
        // space.
        const std::string second = result.output.substr(result.output.find('\n') + 1);
        EXPECT_EQ(second.rfind(" 2  u2.Legends.Minax's_Castle.bmp", 0), 0u) << second;

        // The list follows the other options: --map cuts it to one line, and the format given in
        // capitals changes the file ending to .png.
        result = run_with(program, nowhere, here, {"-l", "--map", "pluto", "-f", "PNG"});
        EXPECT_EQ(result.status, 0);
        EXPECT_EQ(result.output.rfind("26  u2.Pluto.png", 0), 0u) << result.output;
        EXPECT_EQ(std::count(result.output.begin(), result.output.end(), '\n'), 1);
        EXPECT_TRUE(fs::is_empty(here));
    }
}

// Only the files of the chosen maps are read: a folder with the tiles and
// one map's files is enough for that map, and the Earth maps of the Apple II
// release need no galactic disk.
TEST_F(Hardening, ChosenMapsNeedOnlyTheirOwnFiles) {
    const Program& ostrune = programs[0];
    const fs::path part = work_.path() / "one-map";
    fs::create_directories(part);
    // The executable with the tiles and the two files of the map at index 1.
    for (const char* name : {"U2EGA.EXE", "MAPX03", "MONX03"}) fs::copy_file(sample(ostrune) / name, part / name);
    fs::path here = output_folder(ostrune, "one-map-out");
    RunResult result = run_with(ostrune, part, here, {"--map", "Legends Minax's Castle"});
    EXPECT_EQ(result.status, 0) << result.output;
    EXPECT_EQ(count_maps(here), 1u);
    EXPECT_EQ(read_bytes(here / map_name(1)), clean_map(ostrune, 1));

    const Program& tolbern = programs[2];
    here = output_folder(tolbern, "earth-out");
    // The second path names nothing, yet the run must succeed. --overwrite is left out because the
    // output folder is new.
    std::vector<std::string> earth = {"-d1", (sample(tolbern) / "U2Master.dsk").string(), "-d2",
                                      (work_.path() / "no galactic disk").string()};
    // Numbers 1 to 14 are the indexes 0 to 13 compared below.
    for (int i = 1; i <= 14; ++i) earth.insert(earth.end(), {"--map", std::to_string(i)});
    result = e2e::run_program(tolbern.binary, earth, here);
    EXPECT_EQ(result.status, 0) << result.output;
    EXPECT_EQ(count_maps(here), 14u);
    for (int i = 0; i < 14; ++i) EXPECT_EQ(read_bytes(here / map_name(i)), clean_map(tolbern, i)) << i;
}

}  // namespace
