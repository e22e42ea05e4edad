// bench_floor: times a program that writes a folder of files against the
// least any program can do to leave the same files: write their bytes,
// already in memory, into an empty folder of the same file system.
//
//   bench_floor [-n PAIRS] REFERENCE-DIR WORK-DIR -- PROGRAM [ARGUMENT...]
//
// REFERENCE-DIR holds the files one run of PROGRAM wrote; they are read into
// memory once. Then PAIRS times (default 9) the program runs in an emptied
// WORK-DIR/program (its time from start to exit, so its start is included)
// and the bytes are written into an emptied WORK-DIR/floor (open, write,
// close for each file), in alternating order. Each pair also times
// /bin/true, a process that does nothing: the part of any program's time
// that is only its start and exit. The floor is the writing plus that
// start, pair by pair. Prints the medians, their ratio and the program's
// peak resident memory; fails when the program fails or its last files
// differ from the reference.
#include <spawn.h>
#include <sys/wait.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

struct StoredFile {
    std::string name;
    std::vector<char> bytes;
};

using Clock = std::chrono::steady_clock;

std::vector<char> read_whole(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<char>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void empty_folder(const fs::path& folder) {
    fs::remove_all(folder);
    fs::create_directories(folder);
}

// Seconds from the program's start to its end.
double time_program(const fs::path& folder, const std::vector<char*>& command, bool& failed) {
    // The kernel counts the memory a process had before it executed the
    // program in its peak resident size, and a child spawned from here
    // shares this process's copy of the files until then; so the peak is
    // taken in a run of its own (peak_memory).
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addchdir_np(&actions, folder.c_str());
    const Clock::time_point start = Clock::now();
    pid_t child = 0;
    const int error = posix_spawn(&child, command[0], &actions, nullptr, command.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (error != 0) {
        std::fprintf(stderr, "bench_floor: %s: %s\n", command[0], std::strerror(error));
        std::exit(2);
    }
    int status = 0;
    if (waitpid(child, &status, 0) != child) {
        std::perror("wait4");
        std::exit(2);
    }
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    failed = !WIFEXITED(status) || WEXITSTATUS(status) != 0;
    return seconds;
}

double time_floor(const fs::path& folder, const std::vector<StoredFile>& files) {
    const Clock::time_point start = Clock::now();
    for (const StoredFile& file : files) {
        const std::string path = (folder / file.name).string();
        const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (fd < 0) {
            std::perror(path.c_str());
            std::exit(2);
        }
        size_t done = 0;
        while (done < file.bytes.size()) {
            const ssize_t n = write(fd, file.bytes.data() + done, file.bytes.size() - done);
            if (n <= 0) {
                std::perror(path.c_str());
                std::exit(2);
            }
            done += static_cast<size_t>(n);
        }
        close(fd);
    }
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// The program's peak resident size in kilobytes, from one more run under
// /usr/bin/time -v, which forks from its own small process; -1 when that
// cannot be had.
long peak_memory(const fs::path& folder, const std::vector<char*>& command) {
    static char time_path[] = "/usr/bin/time";
    static char verbose[] = "-v";
    static char output[] = "-o";
    const std::string report = (folder.parent_path() / "time-report").string();
    std::vector<char> report_name(report.begin(), report.end());
    report_name.push_back('\0');
    std::vector<char*> under_time = command;
    under_time.insert(under_time.begin(), {time_path, verbose, output, report_name.data()});
    if (access(time_path, X_OK) != 0) return -1;
    bool failed = false;
    empty_folder(folder);
    time_program(folder, under_time, failed);
    std::ifstream in(report);
    std::string line;
    const std::string key = "Maximum resident set size (kbytes): ";
    while (std::getline(in, line)) {
        const size_t at = line.find(key);
        if (at != std::string::npos) return failed ? -1 : std::atol(line.c_str() + at + key.size());
    }
    return -1;
}

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    const size_t n = values.size();
    return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

int usage_error() {
    std::fprintf(stderr, "usage: bench_floor [-n PAIRS] REFERENCE-DIR WORK-DIR -- PROGRAM [ARGUMENT...]\n");
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    int pairs = 9;
    int a = 1;
    if (a + 1 < argc && std::strcmp(argv[a], "-n") == 0) {
        pairs = std::atoi(argv[a + 1]);
        a += 2;
    }
    if (argc - a < 4 || std::strcmp(argv[a + 2], "--") != 0 || pairs < 1) return usage_error();
    const fs::path reference = argv[a];
    const fs::path work = fs::absolute(argv[a + 1]);
    std::vector<char*> command(argv + a + 3, argv + argc);
    command.push_back(nullptr);

    std::vector<StoredFile> files;
    uint64_t total = 0;
    for (const fs::directory_entry& entry : fs::directory_iterator(reference)) {
        if (!entry.is_regular_file()) continue;
        files.push_back({entry.path().filename().string(), read_whole(entry.path())});
        total += files.back().bytes.size();
    }
    std::sort(files.begin(), files.end(), [](const StoredFile& x, const StoredFile& y) { return x.name < y.name; });

    const fs::path program_folder = work / "program";
    const fs::path floor_folder = work / "floor";
    std::vector<double> program_times;
    std::vector<double> floor_times;
    std::vector<double> nothing_times;
    static char true_path[] = "/bin/true";
    const std::vector<char*> nothing{true_path, nullptr};
    const bool time_nothing = access(true_path, X_OK) == 0;
    for (int i = 0; i < pairs; ++i) {
        bool failed = false;
        empty_folder(program_folder);
        empty_folder(floor_folder);
        if (i % 2 == 0) {
            program_times.push_back(time_program(program_folder, command, failed));
            floor_times.push_back(time_floor(floor_folder, files));
        } else {
            floor_times.push_back(time_floor(floor_folder, files));
            program_times.push_back(time_program(program_folder, command, failed));
        }
        if (failed) {
            std::fprintf(stderr, "bench_floor: %s failed\n", command[0]);
            return 1;
        }
        if (time_nothing) {
            bool nothing_failed = false;
            nothing_times.push_back(time_program(floor_folder, nothing, nothing_failed));
        }
    }
    for (const StoredFile& file : files) {
        if (read_whole(program_folder / file.name) != file.bytes) {
            std::fprintf(stderr, "bench_floor: %s differs from the reference\n", file.name.c_str());
            return 1;
        }
    }
    const long peak_kb = peak_memory(program_folder, command);
    fs::remove_all(program_folder);
    fs::remove_all(floor_folder);

    // The floor a program is held to: writing the bytes plus starting and
    // ending a process, pair by pair.
    std::vector<double> floor_with_start = floor_times;
    for (size_t i = 0; i < nothing_times.size() && i < floor_with_start.size(); ++i)
        floor_with_start[i] += nothing_times[i];
    const double program = median(program_times);
    const double floor = median(floor_with_start);
    std::printf("%zu files, %.1f MB; median of %d pairs: program %.1f ms, floor %.1f ms (writing %.1f ms",
                files.size(), static_cast<double>(total) / 1e6, pairs, program * 1e3, floor * 1e3,
                median(floor_times) * 1e3);
    if (!nothing_times.empty()) std::printf(", /bin/true %.1f ms", median(nothing_times) * 1e3);
    std::printf("), ratio %.2f; peak RSS %.1f MB\n", program / floor, static_cast<double>(peak_kb) / 1024);
    return 0;
}
