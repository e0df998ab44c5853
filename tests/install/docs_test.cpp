// The manual page, --help and the README say the same about every option
// and key, because they are checked against the tables the program itself
// parses and prints from.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "frontends/cli/options.h"
#include "install/documents.h"
#include "player/key_table.h"
#include "support/program.h"

namespace korva {
namespace {

using namespace korva::testing;

const fs::path kSource = KORVA_SOURCE_DIR;
const fs::path kBuild = KORVA_BUILD_DIR;

// An option as --help and the manual page name it: "-h, --help", "--frames N".
std::string head_of(const OptionSpec& entry) {
    std::string head;
    if (!entry.alias.empty()) head += std::string(entry.alias) + ", ";
    head += entry.name;
    if (!entry.value.empty()) head += " " + std::string(entry.value);
    return head;
}

std::vector<std::string> option_heads() {
    std::vector<std::string> heads;
    for (const OptionSpec& entry : option_table()) heads.push_back(head_of(entry));
    return heads;
}

std::vector<std::string> sorted(std::vector<std::string> v) {
    std::sort(v.begin(), v.end());
    return v;
}

ManPage manual() {
    return read_man_page(read_text(kSource / "data" / "korva-demo.6.in"));
}

TEST(Manual, HasTheSectionsOfAManualPageInOrder) {
    const std::vector<std::string> wanted = {"NAME", "SYNOPSIS", "DESCRIPTION", "OPTIONS",
                                             "KEYS", "FILES",    "EXIT STATUS", "EXAMPLES"};
    const ManPage page = manual();
    std::size_t at = 0;
    for (const std::string& name : wanted) {
        const auto found = std::find(page.sections.begin() + at, page.sections.end(), name);
        ASSERT_NE(found, page.sections.end()) << name << " missing or out of order";
        at = static_cast<std::size_t>(found - page.sections.begin());
    }
}

TEST(Manual, DescribesEveryOptionOfTheTableAndNoOther) {
    const ManPage page = manual();
    EXPECT_EQ(sorted(man_tags(page, "OPTIONS")), sorted(option_heads()));
    // Those without effect headless say so first, and only those.
    for (const OptionSpec& entry : option_table()) {
        const std::string head = head_of(entry);
        for (const ManItem& item : page.items) {
            if (item.section != "OPTIONS" || item.tag != head) continue;
            EXPECT_EQ(item.body.rfind("Window only.", 0) == 0, entry.scope == OptionScope::kWindow)
                << head << ": " << item.body;
        }
    }
}

TEST(Manual, DescribesEveryKeyOfTheTableWithItsOwner) {
    const ManPage page = manual();
    for (const auto& [owner, subsection] : {std::pair{KeyOwner::kShow, "Keys of the show"},
                                            std::pair{KeyOwner::kPlayer, "Keys of the player"}}) {
        std::vector<std::string> keys;
        for (const KeyHelp& key : key_table()) {
            if (key.owner == owner) keys.emplace_back(key.keys);
        }
        EXPECT_EQ(man_tags(page, "KEYS", std::string_view(subsection)), keys) << subsection;
    }
}

TEST(Manual, RendersWithoutWarningsWithTheVersionFilledIn) {
    if (!have_program("groff")) GTEST_SKIP() << "needs groff";
    const fs::path page = kBuild / "man" / "korva-demo.6";
    const Result r = run_command({"groff", "-man", "-Tutf8", "-ww", "-z", page.string()});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "");
    const std::string text = read_text(page);
    EXPECT_NE(text.find(std::string("korva\\-demo ") + KORVA_VERSION), std::string::npos);
    EXPECT_EQ(text.find('@'), std::string::npos) << "a placeholder was left";
}

TEST(Help, ListsEveryOptionAndEndsWithTheKeyTable) {
    const Result help = run({"--help"});
    ASSERT_EQ(help.status, 0) << help.err;
    EXPECT_EQ(run({"-h"}).out, help.out);
    const std::vector<std::string> l = lines(help.out);
    // Each option starts a line, in the order of the table.
    std::size_t at = 0;
    for (const std::string& head : option_heads()) {
        const auto found = std::find_if(l.begin() + at, l.end(), [&](const std::string& line) {
            return line.rfind("  " + head + " ", 0) == 0 || line == "  " + head;
        });
        ASSERT_NE(found, l.end()) << head << " missing from --help";
        at = static_cast<std::size_t>(found - l.begin());
    }
    // Then the keys, each entry on a line of its own, the last line the
    // table's last key.
    for (const KeyHelp& key : key_table()) {
        const auto said = key_line(key, KeyPlace::kWindow);
        ASSERT_TRUE(said.has_value()) << key.keys;
        const auto found = std::find_if(l.begin() + at, l.end(), [&](const std::string& line) {
            return line.rfind("  " + std::string(said->keys) + " ", 0) == 0 &&
                   line.find(said->effect) != std::string::npos;
        });
        ASSERT_NE(found, l.end()) << key.keys << " missing from the end of --help";
        at = static_cast<std::size_t>(found - l.begin());
    }
    EXPECT_EQ(at, l.size() - 1) << "--help goes on after the key table";
    // It reads on an 80-column terminal.
    for (const std::string& line : l) EXPECT_LT(line.size(), 80u) << line;
}

// The README's tables: the options with where they work, and the keys.
TEST(Readme, DocumentsEveryOptionWithWhereItWorksAndEveryKey) {
    const std::vector<MarkdownTable> tables = markdown_tables(read_text(kSource / "README.md"));
    std::vector<std::string> options, keys, page_keys;
    for (const MarkdownTable& t : tables) {
        if (t.header == std::vector<std::string>{"Option", "Where", "Meaning"}) {
            for (const auto& row : t.rows) {
                std::string head = row.at(0);
                head.erase(std::remove(head.begin(), head.end(), '`'), head.end());
                options.push_back(head);
                const OptionSpec* entry = nullptr;
                for (const OptionSpec& s : option_table()) {
                    if (head_of(s) == head) entry = &s;
                }
                if (entry == nullptr) continue;  // reported below
                // The switch to headless and those that do not run the show
                // work nowhere in particular.
                std::string where = entry->scope == OptionScope::kWindow ? "window only"
                                    : entry->scope == OptionScope::kHeadless
                                        ? "headless only"
                                        : "window and headless";
                if (entry->action != ParseAction::kRun || entry->name == "--headless") where = "—";
                EXPECT_EQ(row.at(1), where) << head;
            }
        }
        if (t.header == std::vector<std::string>{"Key", "Effect"}) {
            for (const auto& row : t.rows) keys.push_back(row.at(0));
        }
        if (t.header == std::vector<std::string>{"Page key", "Effect"}) {
            for (const auto& row : t.rows) page_keys.push_back(row.at(0));
        }
    }
    EXPECT_EQ(sorted(options), sorted(option_heads()));
    std::vector<std::string> table_keys;
    for (const KeyHelp& key : key_table()) table_keys.emplace_back(key.keys);
    EXPECT_EQ(sorted(keys), sorted(table_keys));
    // The web page's section lists the player's keys the page has, as the
    // page's help names them.
    std::vector<std::string> table_page_keys;
    for (const KeyGroup& group : key_groups(KeyPlace::kPage)) {
        if (group.owner != KeyOwner::kPlayer) continue;
        for (const KeyLine& line : group.lines) table_page_keys.emplace_back(line.keys);
    }
    EXPECT_EQ(sorted(page_keys), sorted(table_page_keys));
}

// The README's pictures are what the program draws: the list in
// docs/pictures.txt made again now gives the same pixels, 4:3 and large
// enough to read the readout.
TEST(Readme, PicturesAreTheProgramsOwnAtFourThree) {
    const std::string readme = read_text(kSource / "README.md");
    std::set<std::string> shown;
    for (std::size_t at = 0; (at = readme.find("](docs/", at)) != std::string::npos;) {
        const auto end = readme.find(')', at);
        const std::string name = readme.substr(at + 7, end - at - 7);
        if (name.ends_with(".png")) shown.insert(name);
        at = end;
    }
    ASSERT_FALSE(shown.empty());
    TempDir dir;
    const Result made =
        run_command({(kBuild / "korva-stills").string(),
                     (kSource / "docs" / "pictures.txt").string(), dir.path().string()});
    ASSERT_EQ(made.status, 0) << made.err;
    for (const std::string& name : shown) {
        SCOPED_TRACE(name);
        const auto committed = read_png((kSource / "docs" / name).string());
        ASSERT_TRUE(committed) << "not a PNG file";
        const auto fresh = read_png((dir.path() / name).string());
        ASSERT_TRUE(fresh) << "not in docs/pictures.txt";
        EXPECT_EQ(committed->width * 3, committed->height * 4);
        EXPECT_GE(committed->width, 960);
        EXPECT_EQ(committed->width, fresh->width);
        EXPECT_EQ(committed->height, fresh->height);
        EXPECT_TRUE(committed->pixels == fresh->pixels) << "run ./scripts/pictures";
    }
}

// The README's clips are what the program's --video makes: each line of
// docs/clips.txt run again gives the same pictures.
TEST(Readme, ClipsAreTheProgramsOwn) {
    const std::string readme = read_text(kSource / "README.md");
    std::ifstream list(kSource / "docs" / "clips.txt");
    TempDir dir;
    int clips = 0;
    for (std::string line; std::getline(list, line);) {
        if (line.empty() || line[0] == '#') continue;
        std::istringstream words(line);
        std::string name;
        words >> name;
        SCOPED_TRACE(name);
        EXPECT_NE(readme.find("](docs/" + name + ")"), std::string::npos) << "not in the README";
        const fs::path fresh = dir.path() / name;
        std::vector<std::string> args = {binary(), "--headless", "--quiet"};
        for (std::string w; words >> w;) args.push_back(w);
        args.insert(args.end(), {"--video", fresh.string()});
        const Result made = run_command(args);
        ASSERT_EQ(made.status, 0) << made.err;
        EXPECT_EQ(read_text(kSource / "docs" / name), read_text(fresh)) << "run ./scripts/pictures";
        ++clips;
    }
    EXPECT_GT(clips, 0);
}

}  // namespace
}  // namespace korva
