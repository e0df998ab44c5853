// --help, the manual page and the README say the same about every option
// and key, in the same words: the manual page's items and the README's
// tables are made from the tables the program parses and prints from. Here
// each document is read as its reader sees it (the program's own --help,
// the page through groff, the README through a Markdown renderer) and
// compared with the others.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "frontends/cli/options.h"
#include "frontends/web/player.h"
#include "install/documents.h"
#include "player/key_table.h"
#include "support/program.h"
#include "tools/docs_tables.h"

namespace korva {
namespace {

using namespace korva::testing;

const fs::path kSource = KORVA_SOURCE_DIR;
const fs::path kBuild = KORVA_BUILD_DIR;
const fs::path kManPage = kBuild / "man" / "korva-demo.6";
const std::string kDocsTool = KORVA_DOCS_TOOL;

// An entry of --help: its head ("-h, --help", "F6 / Shift+F6") and its
// lines joined, without the "(window only)" note, which `note` holds.
struct HelpEntry {
    std::string head;
    std::string text;
    std::string note;
};

// The parts of --help: the options, the show's keys, the player's keys,
// the gamepad's controls.
struct HelpText {
    std::vector<HelpEntry> options, show_keys, player_keys, gamepad;
};

HelpText read_help(const std::string& out) {
    constexpr std::size_t kColumn = 20;
    HelpText help;
    std::vector<HelpEntry>* part = nullptr;
    for (const std::string& line : lines(out)) {
        if (line.rfind("Usage:", 0) == 0) part = &help.options;
        if (line.rfind("Exit status", 0) == 0) part = nullptr;
        if (line.rfind("Keys of the show", 0) == 0) part = &help.show_keys;
        if (line.rfind("Keys of the player", 0) == 0) part = &help.player_keys;
        if (line == kGamepadHeading) part = &help.gamepad;
        if (part == nullptr || line.size() < 3 || line.rfind("  ", 0) != 0) continue;
        std::string text;
        if (line[2] != ' ') {
            // A head, with its first line after it unless it is too wide.
            const bool alone = line.size() < kColumn || line[kColumn - 1] != ' ';
            std::string head = alone ? line.substr(2) : line.substr(2, kColumn - 3);
            head.erase(head.find_last_not_of(' ') + 1);
            part->push_back({head, "", ""});
            if (alone) continue;
            text = line.substr(kColumn);
        } else {
            if (part->empty()) continue;
            text = line.substr(kColumn);
        }
        HelpEntry& entry = part->back();
        if (!entry.text.empty()) entry.text += ' ';
        entry.text += text;
    }
    for (HelpEntry& entry : help.options) {
        for (const char* note : {"window only", "headless only"}) {
            const std::string suffix = std::string(" (") + note + ")";
            if (entry.text.ends_with(suffix)) {
                entry.text.resize(entry.text.size() - suffix.size());
                entry.note = note;
            }
        }
    }
    return help;
}

HelpText program_help() {
    const Result help = run({"--help"});
    EXPECT_EQ(help.status, 0) << help.err;
    return read_help(help.out);
}

// A text of the tables as it reads where marks do not show, in the
// manual page and the README: the marks dropped, lines joined.
std::string reading(std::string_view text) {
    std::string out;
    for (const char c : text) {
        if (c != '`') out += c == '\n' ? ' ' : c;
    }
    return out;
}

// The multiplication sign as --help writes it.
std::string as_in_help(std::string text) {
    for (auto at = text.find("×"); at != std::string::npos; at = text.find("×", at)) {
        text.replace(at, std::string("×").size(), "x");
    }
    return text;
}

std::string man_reading_of(const fs::path& page, std::string_view width = "4000n") {
    const Result r = run_command(
        {"groff", "-man", "-Tutf8", "-P-cbou", "-ww", "-rLL=" + std::string(width), page.string()});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
    return r.out;
}

// The README's tables as GitHub shows them (cmark-gfm is its renderer).
std::vector<HtmlTable> rendered_markdown_tables(const std::string& markdown) {
    TempDir dir;
    const fs::path file = dir.path() / "page.md";
    std::ofstream(file) << markdown;
    const Result r = run_command({"cmark-gfm", "-e", "table", file.string()});
    EXPECT_EQ(r.status, 0) << r.err;
    return html_tables(r.out);
}

const HtmlTable* table_with_header(const std::vector<HtmlTable>& tables,
                                   const std::vector<std::string>& header, int nth = 0) {
    for (const HtmlTable& t : tables) {
        if (t.header == header && nth-- == 0) return &t;
    }
    return nullptr;
}

TEST(Manual, HasTheSectionsOfAManualPageInOrder) {
    const std::vector<std::string> wanted = {"NAME", "SYNOPSIS", "DESCRIPTION", "OPTIONS",
                                             "KEYS", "FILES",    "EXIT STATUS", "EXAMPLES"};
    std::vector<std::string> sections;
    for (const std::string& line : lines(read_text(kManPage))) {
        if (line.rfind(".SH ", 0) == 0) sections.push_back(line.substr(4));
    }
    std::size_t at = 0;
    for (const std::string& name : wanted) {
        const auto found = std::find(sections.begin() + at, sections.end(), name);
        ASSERT_NE(found, sections.end()) << name << " missing or out of order";
        at = static_cast<std::size_t>(found - sections.begin());
    }
}

TEST(Manual, RendersWithoutWarningsWithTheVersionFilledIn) {
    if (!have_program("groff")) GTEST_SKIP() << "needs groff";
    // At the width of a terminal, where long words and tags must fit too.
    const Result r = run_command({"groff", "-man", "-Tutf8", "-ww", "-z", kManPage.string()});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "");
    const std::string text = read_text(kManPage);
    EXPECT_NE(text.find(std::string("korva\\-demo ") + KORVA_VERSION), std::string::npos);
    EXPECT_EQ(text.find('@'), std::string::npos) << "a placeholder was left";
}

// What the page says of an option or a key, as it reads: the tag, then
// the words of --help as a sentence, then the table's words for the page.
std::string man_item(const std::string& tag, std::string_view before, const std::string& help,
                     std::string_view manual) {
    std::string item = tag + " ";
    if (!before.empty()) item += std::string(before) + " ";
    // As a sentence: a capital first, a full stop last.
    std::string said = help;
    said.front() = static_cast<char>(std::toupper(static_cast<unsigned char>(said.front())));
    item += said + (said.ends_with('.') ? "" : ".");
    if (!manual.empty()) item += " " + as_in_help(reading(manual));
    return item;
}

TEST(Manual, DescribesEveryOptionAndKeyInTheWordsOfHelp) {
    if (!have_program("groff")) GTEST_SKIP() << "needs groff";
    const HelpText help = program_help();
    const ManReading page = read_rendered_man_page(as_in_help(man_reading_of(kManPage)));
    const auto options = option_table();
    ASSERT_EQ(help.options.size(), options.size());
    std::string items;
    for (std::size_t i = 0; i < options.size(); ++i) {
        const HelpEntry& entry = help.options[i];
        const std::string before = entry.note == "window only"     ? "Window only."
                                   : entry.note == "headless only" ? "Headless only."
                                                                   : "";
        items += (items.empty() ? "" : " ") +
                 man_item(entry.head, before, entry.text, options[i].manual);
    }
    // The section's own words come first, then exactly these items.
    EXPECT_TRUE(page.of("OPTIONS").ends_with(" " + items))
        << "the page says:\n"
        << page.of("OPTIONS") << "\n\nthe tables say:\n"
        << items;

    for (const auto& [owner, subsection, entries] :
         {std::tuple{KeyOwner::kShow, "KEYS/Keys of the show", help.show_keys},
          std::tuple{KeyOwner::kPlayer, "KEYS/Keys of the player", help.player_keys}}) {
        std::string keys;
        std::size_t n = 0;
        for (const KeyHelp& key : key_table()) {
            if (key.owner != owner) continue;
            ASSERT_LT(n, entries.size()) << key.keys << " is not in --help";
            const HelpEntry& entry = entries[n++];
            keys += (keys.empty() ? "" : " ") + man_item(entry.head, "", entry.text, key.manual);
        }
        EXPECT_EQ(n, entries.size());
        EXPECT_TRUE(page.of(subsection).ends_with(" " + keys))
            << "the page says:\n"
            << page.of(subsection) << "\n\nthe tables say:\n"
            << keys;
    }
    // The gamepad's controls, after the words of their own.
    ASSERT_EQ(help.gamepad.size(), gamepad_table().size());
    std::string controls;
    for (const HelpEntry& entry : help.gamepad) {
        controls += (controls.empty() ? "" : " ") + man_item(entry.head, "", entry.text, {});
    }
    EXPECT_TRUE(page.of("KEYS/Gamepads").ends_with(" " + controls))
        << "the page says:\n"
        << page.of("KEYS/Gamepads") << "\n\nthe tables say:\n"
        << controls;
}

// The page's own words (its description, files, examples) name only
// options the program has: a renamed option leaves none behind.
TEST(Manual, NamesOnlyOptionsTheProgramHas) {
    if (!have_program("groff")) GTEST_SKIP() << "needs groff";
    const std::string text = collapsed(man_reading_of(kManPage));
    std::set<std::string> named;
    for (auto at = text.find("--"); at != std::string::npos; at = text.find("--", at + 2)) {
        if (at > 0 && text[at - 1] != ' ' && text[at - 1] != '(') continue;
        // cmake's own.
        if (at >= 6 && text.compare(at - 6, 6, "cmake ") == 0) continue;
        const auto end = text.find_first_not_of("abcdefghijklmnopqrstuvwxyz-", at + 2);
        named.insert(text.substr(at, end - at));
    }
    EXPECT_GT(named.size(), 10u);
    for (const std::string& name : named) {
        const auto table = option_table();
        EXPECT_TRUE(std::any_of(table.begin(), table.end(),
                                [&](const OptionSpec& o) { return o.name == name; }))
            << name << " is no option";
    }
}

TEST(Help, ListsEveryOptionAndEndsWithTheKeyTable) {
    const Result help = run({"--help"});
    ASSERT_EQ(help.status, 0) << help.err;
    EXPECT_EQ(run({"-h"}).out, help.out);
    const HelpText parts = read_help(help.out);
    // Each option in the order of the table, with its words.
    ASSERT_EQ(parts.options.size(), option_table().size());
    for (std::size_t i = 0; i < parts.options.size(); ++i) {
        const OptionSpec& entry = option_table()[i];
        std::string head = entry.alias.empty() ? "" : std::string(entry.alias) + ", ";
        head +=
            std::string(entry.name) + (entry.value.empty() ? "" : " ") + std::string(entry.value);
        EXPECT_EQ(parts.options[i].head, head);
        EXPECT_EQ(parts.options[i].text, as_in_help(reading(entry.help))) << head;
    }
    // Then the keys, and the gamepad's controls with the keys they act as,
    // the last line the gamepad table's last line.
    EXPECT_EQ(parts.show_keys.size() + parts.player_keys.size(), key_table().size());
    ASSERT_EQ(parts.gamepad.size(), gamepad_table().size());
    for (std::size_t i = 0; i < parts.gamepad.size(); ++i) {
        const PadHelp& line = gamepad_table()[i];
        EXPECT_EQ(parts.gamepad[i].head, line.controls);
        EXPECT_EQ(parts.gamepad[i].text, as_in_help(reading(pad_effect(line))));
    }
    const std::vector<std::string> l = lines(help.out);
    EXPECT_EQ(l.back().rfind("  " + std::string(gamepad_table().back().controls), 0), 0u)
        << "--help goes on after the gamepad's controls";
    // It reads on an 80-column terminal.
    for (const std::string& line : l) EXPECT_LT(line.size(), 80u) << line;
}

// The committed README holds the tables the tool writes now.
TEST(Readme, TablesAreTheOnesTheToolWrites) {
    const std::string readme = read_text(kSource / "README.md");
    std::string error;
    const auto filled = docs::fill_readme(readme, error);
    ASSERT_TRUE(filled.has_value()) << error;
    EXPECT_TRUE(*filled == readme)
        << "the README's tables of options and keys are not those of the program's tables: run "
           "./scripts/docs (and edit the tables in src/frontends/cli/options.cpp and "
           "src/player/key_table.cpp, not the README)";
}

TEST(Readme, DescribesEveryOptionAndKeyInTheWordsOfHelp) {
    if (!have_program("cmark-gfm")) GTEST_SKIP() << "needs cmark-gfm";
    const HelpText help = program_help();
    const std::vector<HtmlTable> tables =
        rendered_markdown_tables(read_text(kSource / "README.md"));

    const HtmlTable* options = table_with_header(tables, {"Option", "Where", "Meaning"});
    ASSERT_NE(options, nullptr);
    ASSERT_EQ(options->rows.size(), help.options.size());
    for (std::size_t i = 0; i < help.options.size(); ++i) {
        const HelpEntry& entry = help.options[i];
        const std::vector<std::string>& row = options->rows[i];
        ASSERT_EQ(row.size(), 3u);
        // The head in code, the alias in code of its own.
        std::string head = row[0];
        EXPECT_EQ(head.front(), '`') << head;
        head.erase(std::remove(head.begin(), head.end(), '`'), head.end());
        EXPECT_EQ(head, entry.head);
        EXPECT_EQ(as_in_help(reading(row[2])), entry.text) << entry.head;
        const bool everywhere = option_table()[i].scope == OptionScope::kProgram;
        EXPECT_EQ(row[1], !entry.note.empty() ? entry.note
                          : everywhere        ? "—"
                                              : "window and headless")
            << entry.head;
    }

    // The show's keys, then the player's: the first two tables of keys;
    // then the gamepad's.
    for (const auto& [header, nth, entries] :
         {std::tuple{"Key", 0, help.show_keys}, std::tuple{"Key", 1, help.player_keys},
          std::tuple{"Gamepad", 0, help.gamepad}}) {
        const HtmlTable* keys = table_with_header(tables, {header, "Effect"}, nth);
        ASSERT_NE(keys, nullptr) << header << " " << nth;
        ASSERT_EQ(keys->rows.size(), entries.size()) << header << " " << nth;
        ASSERT_FALSE(entries.empty());
        for (std::size_t i = 0; i < entries.size(); ++i) {
            EXPECT_EQ(keys->rows[i].at(0), entries[i].head);
            EXPECT_EQ(as_in_help(reading(keys->rows[i].at(1))), entries[i].text);
        }
    }
}

// The web page's section lists the player's keys the page has, in the
// words of the page's own help.
TEST(Readme, ListsThePagesKeysInTheWordsOfThePagesHelp) {
    if (!have_program("cmark-gfm")) GTEST_SKIP() << "needs cmark-gfm";
    std::vector<std::pair<std::string, std::string>> page_keys;
    bool player = false;
    for (const std::string& line : lines(page_key_help())) {
        if (line.rfind("H\t", 0) == 0) player = line.find("player") != std::string::npos;
        if (!player || line.rfind("K\t", 0) != 0) continue;
        const auto tab = line.find('\t', 2);
        page_keys.emplace_back(line.substr(2, tab - 2), line.substr(tab + 1));
    }
    ASSERT_FALSE(page_keys.empty());
    const std::vector<HtmlTable> tables =
        rendered_markdown_tables(read_text(kSource / "README.md"));
    const HtmlTable* keys = table_with_header(tables, {"Page key", "Effect"});
    ASSERT_NE(keys, nullptr);
    ASSERT_EQ(keys->rows.size(), page_keys.size());
    for (std::size_t i = 0; i < page_keys.size(); ++i) {
        EXPECT_EQ(keys->rows[i].at(0), page_keys[i].first);
        EXPECT_EQ(as_in_help(reading(keys->rows[i].at(1))), page_keys[i].second);
    }
}

// Texts with what roff would take for requests, escapes or fonts read as
// written once groff has set them: bold where marked, the placeholders in
// italics, every hyphen a minus sign (as options are written), nothing
// else.
TEST(Docs, RoffLinesReadAsWritten) {
    if (!have_program("groff")) GTEST_SKIP() << "needs groff";
    const std::vector<std::string> italic = {"N", "TEXT"};
    struct Case {
        std::string text;
        std::string reads;  // bold as `...`, italics as *...*
    };
    const std::vector<Case> cases = {
        {".starts with a dot", ".starts with a dot"},
        {"'starts with an apostrophe", "'starts with an apostrophe"},
        {".. two dots", ".. two dots"},
        {"a \\ backslash, \\e, \\fB, \\(mu and \\\\", "a \\ backslash, \\e, \\fB, \\(mu and \\\\"},
        {"hyphens: --frames, N-1, a - b", "hyphens: --frames, *N*-1, a - b"},
        {"`--type=1:\\e` and `\\\\` marked", "`--type=1:\\e` and `\\\\` marked"},
        {"`.mp4` first", "`.mp4` first"},
        {"320 × 200", "320 × 200"},
        {"\"quoted\" and 'single'", "\"quoted\" and 'single'"},
        {"N and TEXT, not NN, TEXTS or n", "*N* and *TEXT*, not NN, TEXTS or n"},
        {"a `mark with N` keeps N inside", "a `mark with N` keeps *N* inside"},
        {"ends in a mark `x`", "ends in a mark `x`"},
        {"@NAME@ stays", "@NAME@ stays"},
    };
    TempDir dir;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        const fs::path page = dir.path() / "t.6";
        // A minus sign of its own, so that it shows whether a hyphen is
        // one (terminals show both alike).
        std::ofstream(page) << ".TH T 6\n.char \\- \\[u2212]\n.SH S\n"
                            << docs::roff_line(c.text, italic) << "\n";
        const Result r =
            run_command({"groff", "-man", "-Tutf8", "-P-c", "-ww", "-rLL=1000n", page.string()});
        ASSERT_EQ(r.status, 0);
        EXPECT_EQ(r.err, "");
        const std::vector<std::string> l = lines(r.out);
        const auto heading = std::find_if(
            l.begin(), l.end(), [](const std::string& line) { return line.rfind("S\bS", 0) == 0; });
        ASSERT_NE(heading, l.end()) << r.out;
        std::string body;
        for (auto it = heading + 1; it != l.end() && !it->empty(); ++it) body += *it + "\n";
        std::string expected = c.reads;
        for (auto at = expected.find('-'); at != std::string::npos; at = expected.find('-', at)) {
            expected.replace(at, 1, "−");
        }
        EXPECT_EQ(styled_reading(body), expected);
    }
}

// Cells with what Markdown would take for emphasis, code, HTML or the end
// of a cell read as written in the rendered table, the marks as code.
TEST(Docs, MarkdownCellsReadAsWritten) {
    if (!have_program("cmark-gfm")) GTEST_SKIP() << "needs cmark-gfm";
    const std::vector<std::string> cells = {
        "a | bar",
        "*not emphasis*, **nor this**, _nor_ __this__",
        "<b>no HTML</b> &amp; no entity &lt;",
        "a \\ backslash, \\e and \\\\",
        "`a|b` code with a bar and `\\e`",
        "[no](link) ![no](image) ~~not struck~~",
        "* / and + - as keys",
        "`--frames N`, then text",
        "two\nlines",
        "# no heading, 1. no list",
    };
    std::string markdown = "| Cell |\n|---|\n";
    for (const std::string& cell : cells) markdown += "| " + docs::markdown_cell(cell) + " |\n";
    const std::vector<HtmlTable> tables = rendered_markdown_tables(markdown);
    ASSERT_EQ(tables.size(), 1u);
    ASSERT_EQ(tables[0].rows.size(), cells.size());
    for (std::size_t i = 0; i < cells.size(); ++i) {
        std::string expected = cells[i];
        std::replace(expected.begin(), expected.end(), '\n', ' ');
        EXPECT_EQ(tables[0].rows[i], std::vector<std::string>{expected}) << cells[i];
    }
}

// A text the documents could not show as written is named before anything
// is written; the tables themselves have none.
TEST(Docs, TextFaultsAreNamed) {
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"an `open mark", "not closed"},
        {"an empty `` mark", "empty mark"},
        {"a ` spaced` mark", "starts or ends with a space"},
        {"two\n\nparagraphs", "an empty line (line 2)"},
        {" a space first", "starts or ends with a space"},
        {"a line\nwith a space last ", "(line 2)"},
        {"a\ttab", "control character"},
        {"an \xc3\xbc", "other than ASCII"},
        {"a broken \xc3", "other than ASCII"},
        {"see --framez", "--framez, which is no option"},
        {"a mark across `two\nlines`", "not closed (line 1)"},
    };
    for (const auto& [text, fault] : cases) {
        EXPECT_NE(docs::text_fault(text).find(fault), std::string::npos)
            << text << ": " << docs::text_fault(text);
    }
    for (const char* fine :
         {"`--frames=100`, --help and -h, 320 × 200, N-1 and 0..159", "two\nlines", ""}) {
        EXPECT_EQ(docs::text_fault(fine), "") << fine;
    }
    const std::vector<std::string> faults = docs::table_faults();
    EXPECT_TRUE(faults.empty()) << faults.front();
}

std::string replaced(std::string text, const std::string& from, const std::string& to) {
    const auto at = text.find(from);
    EXPECT_NE(at, std::string::npos) << from;
    if (at != std::string::npos) text.replace(at, from.size(), to);
    return text;
}

// What a developer does after editing a README table by hand: the script's
// run of the tool makes it what the tables say again, and touches nothing
// else; a README already right is not written at all.
TEST(Readme, TheToolWritesHandEditedTablesAgain) {
    const std::string committed = read_text(kSource / "README.md");
    TempDir dir;
    const fs::path readme = dir.path() / "README.md";
    std::string edited = replaced(committed, "| `--frames N` | window and headless | stop",
                                  "| `--frames N` | window only | halt");
    edited = replaced(edited, "| F7 / F8 |", "| F7 |");
    edited = replaced(edited, "| 1 2 3 |", "| 1 2 3 | gone |\n| 1 2 3 |");
    std::ofstream(readme, std::ios::binary) << edited;
    const Result r = run_command({kDocsTool, "readme", readme.string()});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find("written again"), std::string::npos) << r.out;
    EXPECT_TRUE(read_text(readme) == committed);

    struct stat before {};
    ASSERT_EQ(stat(readme.c_str(), &before), 0);
    const Result again = run_command({kDocsTool, "readme", readme.string()});
    ASSERT_EQ(again.status, 0) << again.err;
    EXPECT_EQ(again.out, "");
    struct stat after {};
    ASSERT_EQ(stat(readme.c_str(), &after), 0);
    EXPECT_EQ(before.st_ino, after.st_ino) << "an unchanged README was written";
}

// A README or a manual page template the tool cannot fill is refused with
// one line naming what is wrong, and nothing is written.
TEST(Docs, TheToolRefusesADocumentItCannotFill) {
    const std::string readme = read_text(kSource / "README.md");
    const std::string page = read_text(kSource / "data" / "korva-demo.6.in");
    const std::string page_keys =
        readme.substr(readme.find("<!-- page-keys -->"),
                      readme.find("<!-- /page-keys -->\n") - readme.find("<!-- page-keys -->") +
                          std::string("<!-- /page-keys -->\n").size());
    struct Case {
        std::string what;
        std::string mode;
        std::string text;
        std::string error;
    };
    const std::vector<Case> cases = {
        {"an end marker gone", "readme", replaced(readme, "<!-- /options -->\n", ""),
         "<!-- options --> is not closed by <!-- /options --> before <!-- page-keys -->"},
        {"an end marker alone", "readme", replaced(readme, "<!-- options -->\n", ""),
         "<!-- /options --> without its beginning"},
        {"a table twice", "readme", readme + "\n" + page_keys, "<!-- page-keys --> a second time"},
        {"a table gone", "readme", replaced(readme, page_keys, ""),
         "no table <!-- page-keys --> ... <!-- /page-keys -->"},
        {"the options' placeholder gone", "man", replaced(page, "@KORVA_MAN_OPTIONS@\n", ""),
         "no line @KORVA_MAN_OPTIONS@"},
        {"a placeholder not on its own line", "man",
         replaced(page, "@KORVA_MAN_SHOW_KEYS@\n", "The keys: @KORVA_MAN_SHOW_KEYS@\n"),
         "@KORVA_MAN_SHOW_KEYS@ is not on a line of its own"},
        {"a value not given", "man", page + "@KORVA_MISSING@\n", "@KORVA_MISSING@ has no value"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir dir;
        const fs::path input = dir.path() / "in";
        const fs::path output = dir.path() / "out";
        std::ofstream(input, std::ios::binary) << c.text;
        std::vector<std::string> args = {kDocsTool, c.mode, input.string(), output.string()};
        if (c.mode == "man") {
            args.insert(args.end(), {"PROJECT_VERSION=1", "KORVA_APP_ID=x"});
        }
        const Result r = run_command(args);
        EXPECT_EQ(r.status, 1);
        EXPECT_NE(r.err.find(c.error), std::string::npos) << r.err;
        EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
        EXPECT_FALSE(fs::exists(output));
        EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator()), 1)
            << "a file was left";
    }
    // Bad arguments are a usage error.
    for (const std::vector<std::string>& args :
         std::vector<std::vector<std::string>>{{kDocsTool},
                                               {kDocsTool, "readme"},
                                               {kDocsTool, "man", "in"},
                                               {kDocsTool, "pdf", "x"},
                                               {kDocsTool, "man", "in", "out", "NOVALUE"}}) {
        const Result r = run_command(args);
        EXPECT_EQ(r.status, 2) << args.size();
        EXPECT_NE(r.err.find("usage:"), std::string::npos);
    }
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
