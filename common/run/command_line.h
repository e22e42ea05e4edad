// Command lines as tables. Each program describes its options as data (the
// spellings, whether an option takes an argument and the line printed when
// it is missing, what it does to the program's settings, its lines of the
// usage text); one reader walks argv with the rules all three share:
//
//   - a word is an option only when it equals one of the spellings exactly;
//   - an option's argument is the next word, whatever it looks like, even
//     when it begins with '-';
//   - options are applied left to right, so a later one overrides an
//     earlier one;
//   - a word that does not begin with '-' is a positional argument; a
//     program takes none or one, and the one too many is an error;
//   - the first error, the help option or the version option ends the
//     reading at once.
//
//   constexpr Option<Settings> options[] = {
//       {{"-s", "--shape"}, "error: no shape bitmap filename",
//        [](Settings& s, const char* a) { s.shape_path = a; },
//        "        -s|--shape SHAPES-BMP   read shape data from specified file\n"},
//       ...
//   };
//   constexpr CommandLine<Settings> command_line{"prog", "[options]", options, ...};
//   if (read_command_line(command_line, argc, argv, settings) != CommandLineResult::run) ...
#pragma once

#include <array>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <span>

#include "base/version.h"

enum class OptionAction {
    apply,  // change the settings
    help,   // print the usage text; the run ends with status 1
    version,  // print the program's name and version; the run ends with status 0
};

template <class Settings>
struct Option {
    const char* names[3] = {};                // exact spellings; unused ones null
    const char* missing_argument = nullptr;   // takes an argument: the line printed when there is none
    void (*apply)(Settings&, const char* argument) = nullptr;  // argument is null for options without one
    const char* usage = "";                   // its lines of the usage text, each ending with '\n'
    OptionAction action = OptionAction::apply;
};

template <class Settings>
struct CommandLine {
    const char* program;   // the fixed name the usage text shows
    const char* synopsis;  // what follows the name on the usage line
    std::span<const Option<Settings>> options;
    void (*positional)(Settings&, const char* word) = nullptr;  // null: no positional argument
    const char* usage_end = "\n";  // printed after the option lines
};

enum class CommandLineResult {
    run,         // the settings are complete: go on
    exit_ok,     // the version was asked for and printed; exit status 0
    exit_error,  // usage text or an error line printed; exit status 1
};

// Several tables as one, in the order given.
template <class Settings, std::size_t... N>
constexpr std::array<Option<Settings>, (N + ...)> join_options(const Option<Settings> (&... tables)[N]) {
    std::array<Option<Settings>, (N + ...)> all{};
    std::size_t at = 0;
    auto append = [&](const auto& table) {
        for (const Option<Settings>& option : table) all[at++] = option;
    };
    (append(tables), ...);
    return all;
}

template <class Settings>
void print_usage(const CommandLine<Settings>& command_line) {
    std::printf("usage: %s %s\n", command_line.program, command_line.synopsis);
    std::printf("option:\n");
    for (const Option<Settings>& option : command_line.options) std::fputs(option.usage, stdout);
    std::fputs(command_line.usage_end, stdout);
}

template <class Settings>
const Option<Settings>* find_option(const CommandLine<Settings>& command_line, const char* word) {
    for (const Option<Settings>& option : command_line.options) {
        for (const char* name : option.names) {
            if (name != nullptr && std::strcmp(word, name) == 0) return &option;
        }
    }
    return nullptr;
}

// Reads argv[1..argc-1] into `settings` (which holds the defaults). Nothing
// is opened here.
template <class Settings>
CommandLineResult read_command_line(const CommandLine<Settings>& command_line, int argc, const char* const* argv,
                                    Settings& settings) {
    bool have_positional = false;
    for (int i = 1; i < argc; ++i) {
        const char* word = argv[i];
        if (word[0] != '-') {
            if (command_line.positional == nullptr || have_positional) {
                std::printf("error: illegal parameter '%s'\n", word);
                return CommandLineResult::exit_error;
            }
            command_line.positional(settings, word);
            have_positional = true;
            continue;
        }
        const Option<Settings>* option = find_option(command_line, word);
        if (option == nullptr) {
            std::printf("error: unknown option '%s'\n", word);
            return CommandLineResult::exit_error;
        }
        if (option->action == OptionAction::help) {
            print_usage(command_line);
            return CommandLineResult::exit_error;
        }
        if (option->action == OptionAction::version) {
            std::printf("%s %s\n", command_line.program, u2_version);
            return CommandLineResult::exit_ok;
        }
        const char* argument = nullptr;
        if (option->missing_argument != nullptr) {
            if (i + 1 >= argc) {
                std::printf("%s\n", option->missing_argument);
                return CommandLineResult::exit_error;
            }
            argument = argv[++i];
        }
        if (option->apply != nullptr) option->apply(settings, argument);
    }
    return CommandLineResult::run;
}

// A whole program: read the command line into default settings, then run.
// Returns the exit status.
template <class Settings>
int run_command_line(const CommandLine<Settings>& command_line, int (*run)(const Settings&), int argc,
                     const char* const* argv) {
    Settings settings;
    switch (read_command_line(command_line, argc, argv, settings)) {
    case CommandLineResult::run:
        return run(settings);
    case CommandLineResult::exit_ok:
        return 0;
    case CommandLineResult::exit_error:
        break;
    }
    return 1;
}
