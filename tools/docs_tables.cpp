/*
 * Renders the option, key, gamepad and chapter tables as roff items and Markdown rows and sets
 * them into a manual page template or a README. The two fill functions walk the document line by
 * line, put the builders' text in place of a placeholder or of the lines between two markers, and
 * stop at the first error with a message and no text. The escaping functions render faulty text
 * too, so table_faults is to be run first, as main in tools/docs.cpp does. No state is kept
 * between calls.
 */
#include "tools/docs_tables.h"

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstdio>

#include "frontends/cli/options.h"
#include "player/chapters.h"
#include "player/commands.h"

namespace korva::docs {

namespace {

constexpr std::string_view kTimes = "×";

// Joining the pieces with one line break between them gives the text back, which the fill
// functions rely on. An empty text gives no lines at all. The views point into the caller's text,
// which must outlive them.
std::vector<std::string_view> split_lines(std::string_view text) {
    std::vector<std::string_view> lines;
    while (!text.empty()) {
        const auto nl = text.find('\n');
        lines.push_back(text.substr(0, nl));
        if (nl == std::string_view::npos) break;
        text.remove_prefix(nl + 1);
        if (text.empty()) lines.push_back({});  // a text that ends in a line break
    }
    return lines;
}

bool is_alnum(char c) {
    // The cast matters: isalnum is undefined for negative values other than EOF, and a byte of
    // UTF-8 is negative where char is signed.
    return std::isalnum(static_cast<unsigned char>(c)) != 0;
}

// The options a text names ("--frames" in "`--frames=100`").
std::vector<std::string_view> options_named(std::string_view text) {
    std::vector<std::string_view> names;
    for (std::size_t at = text.find("--"); at != std::string_view::npos;
         at = text.find("--", at + 2)) {
        // Dashes that follow a letter, a digit or another dash do not start an option: a--b names
        // nothing.
        if (at > 0 && (is_alnum(text[at - 1]) || text[at - 1] == '-')) continue;
        std::size_t end = at + 2;
        while (end < text.size() && (is_alnum(text[end]) || text[end] == '-')) ++end;
        if (end > at + 2) names.push_back(text.substr(at, end - at));
        // The loop's step searches from at + 2, so this makes it resume right at the end of the
        // name.
        at = end - 2;
    }
    return names;
}

bool is_option(std::string_view name) {
    const auto table = option_table();
    return std::any_of(table.begin(), table.end(),
                       [&](const OptionSpec& o) { return o.name == name || o.alias == name; });
}

// A code point of UTF-8 at `at` (advancing past it), or nothing where the
// bytes are not UTF-8.
std::optional<uint32_t> next_code_point(std::string_view text, std::size_t& at) {
    const auto lead = static_cast<unsigned char>(text[at]);
    // The lead byte tells how many bytes follow: 0xC3 gives one, 0xE2 two, 0xF0 three. A byte from
    // 0x80 to 0xBF can only continue a character, so the next line refuses it.
    const int extra = lead >= 0xF0 ? 3 : lead >= 0xE0 ? 2 : lead >= 0xC0 ? 1 : 0;
    if (lead >= 0x80 && extra == 0) return std::nullopt;
    if (at + extra >= text.size() && extra > 0) return std::nullopt;
    // The shift leaves the lead's own bits of the code point: 5, 4 or 3 of them for one, two or
    // three more bytes. For é (C3 A9), 0xC3 & 0x1F is 3, and 3 << 6 | 0x29 gives 0xE9.
    uint32_t cp = extra == 0 ? lead : lead & (0x3F >> extra);
    for (int i = 1; i <= extra; ++i) {
        const auto c = static_cast<unsigned char>(text[at + i]);
        if ((c & 0xC0) != 0x80) return std::nullopt;
        cp = (cp << 6) | (c & 0x3F);
    }
    at += static_cast<std::size_t>(extra) + 1;
    return cp;
}

// Roff for literal characters: hyphens as \-, backslashes as \e, the
// multiplication sign by its name and anything else beyond ASCII by its
// code point, so that groff reads none of it as a request or an escape.
std::string roff_escape(std::string_view text) {
    std::string out;
    for (std::size_t i = 0; i < text.size();) {
        const char c = text[i];
        if (static_cast<unsigned char>(c) < 0x80) {
            if (c == '\\') {
                out += "\\e";
            } else if (c == '-') {
                out += "\\-";
            } else {
                out += c;
            }
            ++i;
            continue;
        }
        if (text.substr(i, kTimes.size()) == kTimes) {
            out += "\\(mu";
            i += kTimes.size();
            continue;
        }
        std::size_t at = i;
        const auto cp = next_code_point(text, at);
        if (!cp) {
            out += "\\[uFFFD]";
            ++i;
            continue;
        }
        // next_code_point yields at most 0x1FFFFF, six digits, so the longest escape is 10
        // characters and a terminator, which fits.
        char hex[16];
        std::snprintf(hex, sizeof hex, "\\[u%04X]", *cp);
        out += hex;
        i = at;
    }
    return out;
}

// The text is literal throughout: backticks are printed, not read as marks as they are in
// roff_line.
std::string roff_bold(std::string_view text) {
    return "\\fB" + roff_escape(text) + "\\fR";
}

// The words of an option's placeholder: "N:TEXT" gives N and TEXT.
std::vector<std::string> placeholder_words(std::string_view value) {
    std::vector<std::string> words;
    std::string word;
    for (const char c : value) {
        if (is_alnum(c)) {
            word += c;
        } else if (!word.empty()) {
            words.push_back(std::move(word));
            word.clear();
        }
    }
    if (!word.empty()) words.push_back(std::move(word));
    return words;
}

// Ends the last line with a break too, so that the next .TP begins a line. An empty text gives
// nothing, so an option without a manual text adds no blank line.
std::string roff_lines(std::string_view text, std::span<const std::string> italic) {
    std::string out;
    for (const std::string_view line : split_lines(text)) {
        out += roff_line(line, italic);
        out += '\n';
    }
    return out;
}

std::string joined(std::string_view text) {
    std::string out(text);
    std::replace(out.begin(), out.end(), '\n', ' ');
    return out;
}

std::string where_cell(OptionScope scope) {
    switch (scope) {
        case OptionScope::kBoth:
            return "window and headless";
        case OptionScope::kWindow:
            return "window only";
        case OptionScope::kHeadless:
            return "headless only";
        case OptionScope::kProgram:
            break;
    }
    return "—";
}

std::string option_head(const OptionSpec& o) {
    std::string head;
    if (!o.alias.empty()) head += "`" + std::string(o.alias) + "`, ";
    head += "`" + std::string(o.name);
    if (!o.value.empty()) head += " " + std::string(o.value);
    return head + "`";
}

// Gives rows without a header, in the order of key_table(). A key is left out when it has another
// owner or when key_line gives nothing for the place.
std::string key_rows(KeyOwner owner, KeyPlace place) {
    std::string rows;
    for (const KeyHelp& key : key_table()) {
        if (key.owner != owner) continue;
        const auto line = key_line(key, place, Marks::kKeep);
        if (!line) continue;
        rows += "| " + markdown_cell(line->keys) + " | " + markdown_cell(line->effect) + " |\n";
    }
    return rows;
}

// fill_readme demands a marked place for each name here, and readme_table must have a branch for
// each: a name it does not know yields an empty text and no error.
constexpr std::string_view kReadmeTables[] = {"options",   "show-keys", "player-keys",
                                              "page-keys", "gamepad",   "chapters"};

struct ManPart {
    std::string_view placeholder;
    std::string (*make)();
};

const ManPart kManParts[] = {
    {"@KORVA_MAN_OPTIONS@", man_options},
    {"@KORVA_MAN_SHOW_KEYS@", [] { return man_keys(KeyOwner::kShow); }},
    {"@KORVA_MAN_PLAYER_KEYS@", [] { return man_keys(KeyOwner::kPlayer); }},
    {"@KORVA_MAN_GAMEPAD@", man_gamepad},
    {"@KORVA_MAN_CHAPTERS@", man_chapters},
};

// The first @NAME@ of a line (NAME in capitals, digits and _), or empty.
std::string_view placeholder_in(std::string_view line) {
    // A failed try moves on to the next @, so in "a@b @DATE@" the first @ is passed over and
    // @DATE@ is found.
    for (std::size_t at = line.find('@'); at != std::string_view::npos;
         at = line.find('@', at + 1)) {
        std::size_t end = at + 1;
        while (end < line.size() &&
               (std::isupper(static_cast<unsigned char>(line[end])) ||
                std::isdigit(static_cast<unsigned char>(line[end])) || line[end] == '_')) {
            ++end;
        }
        if (end > at + 1 && end < line.size() && line[end] == '@') {
            return line.substr(at, end - at + 1);
        }
    }
    return {};
}

}  // namespace

// Returns the first fault only, with option names looked up after all the lines have passed. An
// empty text has no lines and so no fault; whether a text may be empty is for table_faults to
// judge.
std::string text_fault(std::string_view text) {
    const std::vector<std::string_view> lines = split_lines(text);
    for (std::size_t n = 0; n < lines.size(); ++n) {
        const std::string_view line = lines[n];
        const std::string where = lines.size() > 1 ? " (line " + std::to_string(n + 1) + ")" : "";
        if (line.empty()) return "an empty line" + where;
        if (line.front() == ' ' || line.back() == ' ') {
            return "a line starts or ends with a space" + where;
        }
        // Starts afresh on each line: a mark must close on the line it opens on, as roff_lines
        // renders the lines one at a time.
        bool marked = false;
        for (std::size_t i = 0; i < line.size(); ++i) {
            const auto c = static_cast<unsigned char>(line[i]);
            if (c == '`') {
                const bool opens = !marked;
                if (opens && i + 1 < line.size() && line[i + 1] == '`') {
                    return "an empty mark (``)" + where;
                }
                if ((opens && i + 1 < line.size() && line[i + 1] == ' ') ||
                    (!opens && line[i - 1] == ' ')) {
                    return "a mark (`) starts or ends with a space" + where;
                }
                marked = !marked;
            } else if (c < 0x20 || c == 0x7F) {
                return "a control character" + where;
            } else if (c >= 0x80) {
                if (line.substr(i, kTimes.size()) != kTimes) {
                    return "a character other than ASCII and ×" + where;
                }
                // × is two bytes in UTF-8: this steps over the first and the loop's ++i over the
                // second, which would be refused if it were tested on its own.
                i += kTimes.size() - 1;
            }
        }
        if (marked) return "a mark (`) that is not closed" + where;
    }
    for (const std::string_view name : options_named(text)) {
        if (!is_option(name)) return "names " + std::string(name) + ", which is no option";
    }
    return {};
}

// Help texts and effects must be there; manual texts and notes may be empty. Each text checked
// adds at most one fault, its first.
std::vector<std::string> table_faults() {
    std::vector<std::string> faults;
    auto check = [&faults](const std::string& where, std::string_view text, bool needed) {
        if (needed && text.empty()) {
            faults.push_back(where + ": empty");
        } else if (std::string fault = text_fault(text); !fault.empty()) {
            faults.push_back(where + ": " + fault);
        }
    };
    for (const OptionSpec& o : option_table()) {
        const std::string name(o.name);
        check(name + " help", o.help, true);
        check(name + " manual", o.manual, false);
    }
    for (const KeyHelp& key : key_table()) {
        const std::string name = "key " + std::string(key.keys);
        // A backtick is refused apart because text_fault accepts paired marks, while roff_bold
        // would print them as they are.
        if (key.keys.find('`') != std::string_view::npos || !text_fault(key.keys).empty()) {
            faults.push_back(name + ": the keys are plain text of one line");
        }
        check(name + " effect", key.effect, true);
        check(name + " manual", key.manual, false);
        check(name + " window note", key.window_note, false);
        check(name + " page note", key.page_note, false);
    }
    for (const PadHelp& line : gamepad_table()) {
        const std::string name = "gamepad " + std::string(line.controls);
        if (line.controls.find('`') != std::string_view::npos ||
            !text_fault(line.controls).empty()) {
            faults.push_back(name + ": the controls are plain text of one line");
        }
        check(name + " effect", pad_effect(line), true);
    }
    return faults;
}

std::string sentence(std::string_view text) {
    std::string out = joined(text);
    if (out.empty()) return out;
    // In ASCII a capital is 32 below its small letter: p, 112, becomes P, 80. A text that begins
    // with a mark or a digit stays as it is.
    if (out.front() >= 'a' && out.front() <= 'z') out.front() = static_cast<char>(out.front() - 32);
    if (out.back() != '.' && out.back() != '!' && out.back() != '?') out += '.';
    return out;
}

// Cuts the text into runs, each a whole word or one character, so that an italic word must match
// in full: with N in italic, "N frames" gets an italic N and "No" does not.
std::string roff_line(std::string_view text, std::span<const std::string> italic) {
    std::string out;
    bool marked = false;
    for (std::size_t i = 0; i < text.size();) {
        if (text[i] == '`') {
            out += marked ? "\\fR" : "\\fB";
            marked = !marked;
            ++i;
            continue;
        }
        // A word (letters and digits), or one character with its UTF-8 bytes.
        std::size_t end = i + 1;
        if (is_alnum(text[i])) {
            while (end < text.size() && is_alnum(text[end])) ++end;
        } else {
            // Continuation bytes (10xxxxxx) stay with their lead byte; split from it, × would
            // reach roff_escape as two broken characters.
            while (end < text.size() && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) {
                ++end;
            }
        }
        const std::string_view run = text.substr(i, end - i);
        // Not inside a mark: the \fR after the italic word would end the bold as well.
        if (!marked && std::find(italic.begin(), italic.end(), run) != italic.end()) {
            out += "\\fI" + roff_escape(run) + "\\fR";
        } else {
            out += roff_escape(run);
        }
        i = end;
    }
    if (marked) out += "\\fR";
    // A dot or an apostrophe first would make the line a request.
    if (!out.empty() && (out.front() == '.' || out.front() == '\'')) out.insert(0, "\\&");
    return out;
}

std::string markdown_cell(std::string_view text) {
    std::string out;
    bool marked = false;
    for (const char c : joined(text)) {
        if (c == '`') {
            marked = !marked;
            out += c;
        } else if (c == '|') {
            // A bar ends a cell even in code.
            out += "\\|";
        } else if (!marked && std::string_view("\\`*_[]<>&~").find(c) != std::string_view::npos) {
            // Outside code only: within a code mark Markdown shows a backslash as it stands, so
            // the reader would see the escape.
            out += '\\';
            out += c;
        } else {
            out += c;
        }
    }
    if (marked) out += '`';
    return out;
}

std::string man_options() {
    std::string out;
    for (const OptionSpec& o : option_table()) {
        const std::vector<std::string> italic = placeholder_words(o.value);
        // After .TP the next line is the item's tag and the lines that follow are its indented
        // body, so alias, name and value must share one line.
        out += ".TP\n";
        if (!o.alias.empty()) out += roff_bold(o.alias) + ", ";
        out += roff_bold(o.name);
        if (!o.value.empty()) out += " \\fI" + roff_escape(o.value) + "\\fR";
        out += '\n';
        if (o.scope == OptionScope::kWindow) out += "Window only.\n";
        if (o.scope == OptionScope::kHeadless) out += "Headless only.\n";
        out += roff_line(sentence(o.help), italic) + "\n";
        out += roff_lines(o.manual, italic);
    }
    return out;
}

std::string man_keys(KeyOwner owner) {
    std::string out;
    for (const KeyHelp& key : key_table()) {
        if (key.owner != owner) continue;
        // The manual page takes the window's form of each key; one for which key_line gives
        // nothing there has no item, even if it has a manual text.
        const auto line = key_line(key, KeyPlace::kWindow, Marks::kKeep);
        if (!line) continue;
        out += ".TP\n" + roff_bold(line->keys) + "\n";
        out += roff_line(sentence(line->effect)) + "\n";
        out += roff_lines(key.manual, {});
    }
    return out;
}

std::string man_gamepad() {
    std::string out;
    for (const PadHelp& line : gamepad_table()) {
        out += ".TP\n" + roff_bold(line.controls) + "\n";
        out += roff_line(sentence(pad_effect(line))) + "\n";
    }
    return out;
}

std::string man_chapters() {
    std::string out;
    for (const Chapter& c : find_chapters()) {
        out += ".TP\n" + roff_bold(c.name) + "\n";
        // roff_escape is enough here: the line begins with "Frame", so no dot or apostrophe can
        // come first, and the title is taken as literal text, backticks included.
        out += roff_escape("Frame " + std::to_string(c.frame) + ", " +
                           format_show_time(retrace_time(c.frame)) + ": " + std::string(c.title) +
                           ".") +
               "\n";
    }
    return out;
}

std::optional<std::string> fill_man_page(std::string_view page, const Values& values,
                                         std::string& error) {
    std::string out;
    std::vector<bool> placed(std::size(kManParts), false);
    const std::vector<std::string_view> lines = split_lines(page);
    for (std::size_t i = 0; i < lines.size(); ++i) {
        // Compared with the whole line: a placeholder with anything beside it, even a space, is
        // not filled here and ends in the error below.
        const auto part = std::find_if(std::begin(kManParts), std::end(kManParts),
                                       [&](const ManPart& p) { return p.placeholder == lines[i]; });
        std::string line(lines[i]);
        if (part != std::end(kManParts)) {
            placed[static_cast<std::size_t>(part - std::begin(kManParts))] = true;
            line = part->make();
            if (!line.empty()) line.pop_back();  // its last line break is the template's
        } else {
            for (const auto& [name, value] : values) {
                const std::string placeholder = "@" + name + "@";
                // The search goes on after the inserted value, so a value that contains its own
                // placeholder does not loop for ever.
                for (auto at = line.find(placeholder); at != std::string::npos;
                     at = line.find(placeholder, at + value.size())) {
                    line.replace(at, placeholder.size(), value);
                }
            }
            // Looks at the line as filled, so it also catches a placeholder that a value brought
            // in.
            if (const std::string_view left = placeholder_in(line); !left.empty()) {
                const bool part =
                    std::any_of(std::begin(kManParts), std::end(kManParts),
                                [&](const ManPart& p) { return p.placeholder == left; });
                error = "line " + std::to_string(i + 1) + ": " + std::string(left) +
                        (part ? " is not on a line of its own" : " has no value");
                return std::nullopt;
            }
        }
        out += line;
        // The last line gets no break: split_lines gives an empty last line for a final break, so
        // the page ends as the template does.
        if (i + 1 < lines.size()) out += '\n';
    }
    // Names the first one missing in the order of kManParts. A placeholder given twice is no error
    // and is filled twice.
    for (std::size_t i = 0; i < placed.size(); ++i) {
        if (!placed[i]) {
            error = "no line " + std::string(kManParts[i].placeholder);
            return std::nullopt;
        }
    }
    return out;
}

// A table for a known name ends in a line break, on which fill_readme relies to start the closing
// marker on a line of its own.
std::string readme_table(std::string_view name) {
    if (name == "options") {
        std::string table = "| Option | Where | Meaning |\n|---|---|---|\n";
        for (const OptionSpec& o : option_table()) {
            table += "| " + markdown_cell(option_head(o)) + " | " + where_cell(o.scope) + " | " +
                     markdown_cell(o.help) + " |\n";
        }
        return table;
    }
    if (name == "show-keys") {
        return "| Key | Effect |\n|---|---|\n" + key_rows(KeyOwner::kShow, KeyPlace::kWindow);
    }
    if (name == "player-keys") {
        return "| Key | Effect |\n|---|---|\n" + key_rows(KeyOwner::kPlayer, KeyPlace::kWindow);
    }
    if (name == "page-keys") {
        return "| Page key | Effect |\n|---|---|\n" + key_rows(KeyOwner::kPlayer, KeyPlace::kPage);
    }
    if (name == "gamepad") {
        std::string table = "| Gamepad | Effect |\n|---|---|\n";
        for (const PadHelp& line : gamepad_table()) {
            table += "| " + markdown_cell(line.controls) + " | " + markdown_cell(pad_effect(line)) +
                     " |\n";
        }
        return table;
    }
    if (name == "chapters") {
        std::string table = "| Chapter | First frame | Time | What you see |\n|---|---|---|---|\n";
        for (const Chapter& c : find_chapters()) {
            table += "| `" + std::string(c.name) + "` | " + std::to_string(c.frame) + " | " +
                     format_show_time(retrace_time(c.frame)) + " | " + markdown_cell(c.title) +
                     " |\n";
        }
        return table;
    }
    return {};
}

std::optional<std::string> fill_readme(std::string_view readme, std::string& error) {
    // For "options" the markers are <!-- options --> and <!-- /options -->. They are compared with
    // whole lines, so an indented one counts as plain text.
    auto begin_of = [](std::string_view name) { return "<!-- " + std::string(name) + " -->"; };
    auto end_of = [](std::string_view name) { return "<!-- /" + std::string(name) + " -->"; };
    auto marker_in = [&](std::string_view line) -> std::string {
        for (const std::string_view name : kReadmeTables) {
            if (line == begin_of(name) || line == end_of(name)) return std::string(line);
        }
        return {};
    };
    const std::vector<std::string_view> lines = split_lines(readme);
    std::vector<std::string_view> written;
    std::string out;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        const std::string_view line = lines[i];
        const auto name = std::find_if(std::begin(kReadmeTables), std::end(kReadmeTables),
                                       [&](std::string_view n) { return line == begin_of(n); });
        if (name == std::end(kReadmeTables)) {
            // Reached only by a closing marker: an opening one was found above, and a closing one
            // that has its pair is skipped by i = end.
            if (!marker_in(line).empty()) {
                error = "line " + std::to_string(i + 1) + ": " + std::string(line) +
                        " without its beginning";
                return std::nullopt;
            }
            out += line;
            if (i + 1 < lines.size()) out += '\n';
            continue;
        }
        if (std::find(written.begin(), written.end(), *name) != written.end()) {
            error = "line " + std::to_string(i + 1) + ": " + begin_of(*name) + " a second time";
            return std::nullopt;
        }
        // Stops at the next marker of any table. If another table begins before this one is
        // closed, that line is not the right end and the error names it.
        std::size_t end = i + 1;
        while (end < lines.size() && marker_in(lines[end]).empty()) ++end;
        if (end == lines.size() || lines[end] != end_of(*name)) {
            error = "line " + std::to_string(i + 1) + ": " + begin_of(*name) +
                    " is not closed by " + end_of(*name) + " before " +
                    (end == lines.size() ? std::string("the end") : std::string(lines[end]));
            return std::nullopt;
        }
        // The old lines between the markers are dropped unread, so a change made there by hand is
        // lost on the next run.
        out += begin_of(*name) + "\n" + readme_table(*name) + end_of(*name);
        if (end + 1 < lines.size()) out += '\n';
        written.push_back(*name);
        // The closing marker has been written already; the loop's ++i steps past it.
        i = end;
    }
    for (const std::string_view name : kReadmeTables) {
        if (std::find(written.begin(), written.end(), name) == written.end()) {
            error = "no table " + begin_of(name) + " ... " + end_of(name);
            return std::nullopt;
        }
    }
    return out;
}

}  // namespace korva::docs
