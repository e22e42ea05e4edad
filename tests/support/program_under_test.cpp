/*
 * Runs programs as child processes with fork and execvp and collects what they write. run_program
 * puts the input into a temporary file, points the child's three standard streams at such files,
 * polls for its end with wait_for and then reads the files back. An .exe goes through wine, and
 * its standard output through console_text. Failures to start a run or to finish in time are
 * reported to the running test as well as in the result.
 */
#include "program_under_test.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <thread>

namespace e2e {

namespace {

struct CloseFile {
    void operator()(std::FILE* file) const { std::fclose(file); }
};
using TempFile = std::unique_ptr<std::FILE, CloseFile>;

bool is_windows_program(const std::string& path) {
    return path.size() > 4 && path.compare(path.size() - 4, 4, ".exe") == 0;
}

std::string read_all(std::FILE* file) {
    std::string text;
    // The child wrote through a duplicate of this descriptor, which shares the file offset, so the
    // position is behind its output until it is moved back.
    std::rewind(file);
    char buffer[65536];
    for (std::size_t count; (count = std::fread(buffer, 1, sizeof buffer, file)) > 0;) text.append(buffer, count);
    return text;
}

// Waits for the child until `deadline`; false when the deadline came first.
bool wait_for(pid_t child, std::chrono::steady_clock::time_point deadline, int& wait_status) {
    // The pause doubles from 0.2 ms up to 20 ms, so short programs are noticed quickly and long
    // ones cost little polling.
    auto pause = std::chrono::microseconds(200);
    for (;;) {
        const pid_t done = waitpid(child, &wait_status, WNOHANG);
        if (done == child || (done < 0 && errno != EINTR)) return true;
        if (std::chrono::steady_clock::now() >= deadline) return false;
        std::this_thread::sleep_for(pause);
        pause = std::min<std::chrono::microseconds>(pause * 2, std::chrono::milliseconds(20));
    }
}

}  // namespace

std::string windows_bin_dir() {
    const char* dir = std::getenv("U2_WINDOWS_BIN_DIR");
    return dir != nullptr ? dir : "";
}

std::string program(const std::string& native_path) {
    if (!under_wine()) return native_path;
    const std::string name = std::filesystem::path(native_path).stem().string();
    return (std::filesystem::path(windows_bin_dir()) / (name + ".exe")).string();
}

char separator() {
    if (under_wine()) return '\\';
#ifdef _WIN32
    return '\\';
#else
    return '/';
#endif
}

std::string console_text(const std::string& raw) {
    if (!under_wine()) return raw;
    std::string text;
    // "a\r\nb\n" becomes "a\nb<LF without CR>\n": the CR of a pair is dropped, a bare LF gets the
    // marker in front, and a CR without LF stays.
    for (std::size_t i = 0; i < raw.size(); ++i) {
        if (raw[i] == '\r' && i + 1 < raw.size() && raw[i + 1] == '\n') continue;
        if (raw[i] == '\n' && (i == 0 || raw[i - 1] != '\r')) text += "<LF without CR>";
        text += raw[i];
    }
    return text;
}

bool have_program(const std::string& name) {
    const char* path = std::getenv("PATH");
    if (path == nullptr) return false;
    // `start` is moved to the colon at the end of the body, and ++start steps past it. An empty
    // entry in PATH means the current directory.
    for (const char* start = path;; ++start) {
        const char* end = std::strchr(start, ':');
        const std::string dir = end == nullptr ? std::string(start) : std::string(start, end);
        const std::string candidate = (dir.empty() ? std::string(".") : dir) + "/" + name;
        if (access(candidate.c_str(), X_OK) == 0) return true;
        if (end == nullptr) return false;
        start = end;
    }
}

bool tool_succeeds(const std::string& tool, const std::vector<std::string>& arguments) {
    return run_program(tool, arguments, std::filesystem::current_path()).status == 0;
}

RunResult run_program(const std::string& program, const std::vector<std::string>& arguments,
                      const std::filesystem::path& directory, const std::string& input, std::chrono::seconds limit,
                      std::uint64_t address_space) {
    RunResult result;
    // Anonymous files rather than pipes: a wineserver started by the run may
    // keep the ends of a pipe open long after the program is gone.
    const TempFile in(std::tmpfile()), out(std::tmpfile()), err(std::tmpfile());
    if (!in || !out || !err || std::fwrite(input.data(), 1, input.size(), in.get()) != input.size() ||
        std::fflush(in.get()) != 0) {
        ADD_FAILURE() << "no temporary files to run " << program;
        return result;
    }
    // The child shares this read position too; left at the end, it would give the program an empty
    // input.
    std::rewind(in.get());

    const bool wine = is_windows_program(program);
    std::vector<std::string> words;
    if (wine) words.push_back("wine");
    words.push_back(program);
    words.insert(words.end(), arguments.begin(), arguments.end());
    std::vector<char*> argv;
    // argv points into the strings of `words`, so `words` must not change from here on.
    for (std::string& word : words) argv.push_back(word.data());
    argv.push_back(nullptr);

    std::fflush(stdout);
    std::fflush(stderr);
    const pid_t child = fork();
    if (child < 0) {
        ADD_FAILURE() << "fork failed for " << program;
        return result;
    }
    if (child == 0) {
        // chdir comes before execvp, so a relative program path with a slash is resolved from
        // `directory`. A child that fails in any of these steps leaves with status 127, by _exit,
        // which skips the exit handlers and stdio buffers copied from the test process.
        if (dup2(fileno(in.get()), STDIN_FILENO) < 0 || dup2(fileno(out.get()), STDOUT_FILENO) < 0 ||
            dup2(fileno(err.get()), STDERR_FILENO) < 0 || chdir(directory.c_str()) != 0) {
            _exit(127);
        }
        if (wine) setenv("WINEDEBUG", "-all", 1);
        if (address_space != 0) {
            const rlimit memory{address_space, address_space};
            if (setrlimit(RLIMIT_AS, &memory) != 0) _exit(127);
        }
        execvp(argv[0], argv.data());
        _exit(127);
    }

    int wait_status = 0;
    if (!wait_for(child, std::chrono::steady_clock::now() + limit, wait_status)) {
        kill(child, SIGKILL);
        // Waits without WNOHANG this time, to reap the killed child; whatever it wrote before is
        // still collected below.
        waitpid(child, &wait_status, 0);
        result.timed_out = true;
        ADD_FAILURE() << program << " ran longer than " << limit.count() << " s and was killed";
    } else if (WIFEXITED(wait_status)) {
        result.status = WEXITSTATUS(wait_status);
    }
    const std::string output = read_all(out.get());
    result.output = wine ? console_text(output) : output;
    result.errors = read_all(err.get());
    return result;
}

}  // namespace e2e
