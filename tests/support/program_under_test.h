// How the end-to-end tests start a program: the native binary, or, when the
// environment variable U2_WINDOWS_BIN_DIR names a folder of Windows builds,
// the program's .exe under wine.
#pragma once

#include <cstdlib>
#include <filesystem>
#include <string>

namespace e2e {

inline std::string windows_bin_dir() {
    const char* dir = std::getenv("U2_WINDOWS_BIN_DIR");
    return dir != nullptr ? dir : "";
}

inline bool under_wine() { return !windows_bin_dir().empty(); }

// The program to run: the native path, or NAME.exe of the Windows folder.
inline std::string program(const std::string& native_path) {
    if (!under_wine()) return native_path;
    const std::string name = std::filesystem::path(native_path).stem().string();
    return (std::filesystem::path(windows_bin_dir()) / (name + ".exe")).string();
}

// The file name a copy of the program needs (Windows runs only .exe files).
inline std::string executable_name(const std::string& base) { return under_wine() ? base + ".exe" : base; }

// What goes in front of the program in a shell command.
inline std::string launcher(const std::string& program_path) {
    const bool exe = program_path.size() > 4 && program_path.compare(program_path.size() - 4, 4, ".exe") == 0;
    return exe ? "WINEDEBUG=-all wine " : "";
}

// The separator the program joins a directory and a file name with.
inline char separator() {
    if (under_wine()) return '\\';
#ifdef _WIN32
    return '\\';
#else
    return '/';
#endif
}

// The program's standard output as the tests compare it. A Windows console
// program ends its lines with CR LF: that is checked here (a bare LF is left
// in place as "<LF without CR>" so the comparison fails), and the CRs go.
inline std::string console_text(const std::string& raw) {
    if (!under_wine()) return raw;
    std::string text;
    for (std::size_t i = 0; i < raw.size(); ++i) {
        if (raw[i] == '\r' && i + 1 < raw.size() && raw[i + 1] == '\n') continue;
        if (raw[i] == '\n' && (i == 0 || raw[i - 1] != '\r')) text += "<LF without CR>";
        text += raw[i];
    }
    return text;
}

}  // namespace e2e
