// Each program's manual page describes exactly the options its table reads:
// every spelling has an entry under OPTIONS, and no entry names an option
// the program does not know. mandoc checks the pages' markup.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "../../apple2/options.h"
#include "../../pc/options.h"
#include "../../pc98/options.h"
#include "program_under_test.h"

namespace {

struct Page {
    const char* path;  // below the source folder
    std::set<std::string> spellings;
};

template <class Settings>
std::set<std::string> spellings_of(const CommandLine<Settings>& command_line) {
    std::set<std::string> all;
    for (const Option<Settings>& option : command_line.options) {
        for (const char* name : option.names) {
            if (name != nullptr) all.insert(name);
        }
    }
    return all;
}

std::vector<Page> pages() {
    return {{"pc/ostrune.1", spellings_of(pc::command_line)},
            {"pc98/karsvik.1", spellings_of(pc98::command_line)},
            {"apple2/tolbern.1", spellings_of(apple2::command_line)}};
}

std::string source_path(const char* path) { return std::string(SOURCE_DIR) + "/" + path; }

// The line as it reads on the screen, near enough: escaped hyphens become
// hyphens and font changes go.
std::string plain_text(const std::string& line) {
    std::string text;
    for (std::size_t i = 0; i < line.size(); ++i) {
        if (line.compare(i, 2, "\\-") == 0) {
            text += '-';
            ++i;
        } else if (line.compare(i, 2, "\\f") == 0 && i + 2 < line.size()) {
            i += 2;
        } else {
            text += line[i];
        }
    }
    return text;
}

// The option words of the entries under OPTIONS: the first line after each
// .TP, split at commas and blanks, the words that begin with '-'.
std::set<std::string> documented_options(const std::string& path) {
    std::ifstream in(path);
    std::set<std::string> words;
    bool in_options = false;
    bool tag_line = false;
    for (std::string line; std::getline(in, line);) {
        if (line.rfind(".SH", 0) == 0) {
            in_options = line == ".SH OPTIONS";
            continue;
        }
        if (!in_options) continue;
        if (line == ".TP") {
            tag_line = true;
            continue;
        }
        if (!tag_line) continue;
        tag_line = false;
        std::istringstream split(plain_text(line));
        for (std::string word; split >> word;) {
            if (word.back() == ',') word.pop_back();
            if (!word.empty() && word[0] == '-') words.insert(word);
        }
    }
    return words;
}

std::string joined(const std::set<std::string>& words) {
    std::string text;
    for (const std::string& word : words) text += " " + word;
    return text;
}

TEST(ManPages, ListEveryOptionOfTheTableAndNoOther) {
    for (const Page& page : pages()) {
        const std::set<std::string> documented = documented_options(source_path(page.path));
        ASSERT_FALSE(documented.empty()) << page.path << " has no OPTIONS entries";
        std::set<std::string> missing;
        std::set<std::string> unknown;
        for (const std::string& spelling : page.spellings) {
            if (documented.count(spelling) == 0) missing.insert(spelling);
        }
        for (const std::string& word : documented) {
            if (page.spellings.count(word) == 0) unknown.insert(word);
        }
        EXPECT_TRUE(missing.empty()) << page.path << " lacks an entry for:" << joined(missing);
        EXPECT_TRUE(unknown.empty()) << page.path << " describes options the program does not have:"
                                     << joined(unknown);
    }
}

TEST(ManPages, PassMandocLint) {
    if (!e2e::have_program("mandoc")) GTEST_SKIP() << "mandoc is not installed";
    for (const Page& page : pages()) {
        const e2e::RunResult lint =
            e2e::run_program("mandoc", {"-Tlint", "-Wall", source_path(page.path)}, std::filesystem::current_path());
        EXPECT_EQ(lint.status, 0) << lint.output << lint.errors;
        EXPECT_EQ(lint.output + lint.errors, "") << page.path;
    }
}

}  // namespace
