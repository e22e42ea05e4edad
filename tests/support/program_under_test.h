// Starting a program under test. Every test that runs a program does it with
// run_program: no shell (each argument reaches the program as it is, quotes
// and spaces included), its own current directory and standard input, its
// standard output collected, and a time limit after which the program is
// killed and the test fails.
//
// With the environment variable U2_WINDOWS_BIN_DIR naming a folder of
// Windows builds, program() picks NAME.exe from there, and run_program
// starts any .exe under wine.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace e2e {

// The folder of Windows builds, or "" for the native programs.
std::string windows_bin_dir();
inline bool under_wine() { return !windows_bin_dir().empty(); }

// The program to run: the native path, or NAME.exe of the Windows folder.
std::string program(const std::string& native_path);

// The file name a copy of the program needs (Windows runs only .exe files).
inline std::string executable_name(const std::string& base) { return under_wine() ? base + ".exe" : base; }

// The separator the program joins a directory and a file name with.
char separator();

// The program's standard output as the tests compare it. A Windows console
// program ends its lines with CR LF: that is checked here (a bare LF is left
// in place as "<LF without CR>" so the comparison fails), and the CRs go.
std::string console_text(const std::string& raw);

struct RunResult {
    int status = -1;     // exit status; -1 after a signal, the time limit or a failed start
    std::string output;  // standard output (through console_text for a .exe)
    std::string errors;  // standard error, as written
    bool timed_out = false;
};

inline constexpr std::chrono::seconds default_time_limit{300};

// Runs `program` (a path, or a bare name looked up in PATH) with
// `arguments` in `directory`, `input` as its whole standard input. A
// program that outlives `limit` is killed and the running test fails.
// `address_space` bytes, where given, are all the memory the program may
// map (RLIMIT_AS, set in the child before it starts the program).
RunResult run_program(const std::string& program, const std::vector<std::string>& arguments,
                      const std::filesystem::path& directory, const std::string& input = "",
                      std::chrono::seconds limit = default_time_limit, std::uint64_t address_space = 0);

// Is there an executable `name` in PATH? (Tests of outside tools skip
// without it.)
bool have_program(const std::string& name);

// Runs an outside tool (a path, or a name looked up in PATH) in the current
// folder; true when it ended with status 0.
bool tool_succeeds(const std::string& tool, const std::vector<std::string>& arguments);

}  // namespace e2e
