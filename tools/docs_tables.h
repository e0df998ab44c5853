// The documents' lists of options and keys, made from the option table and
// the key table: the manual page's OPTIONS and KEYS items (roff) and the
// README's tables (Markdown), so that they say what --help says.
//
// A text of the tables is one line of --help, or one sentence of the
// manual page, a line; `...` marks literal text (see plain_text in
// player/key_table.h).
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "player/key_table.h"

namespace korva::docs {

// What is wrong with a text of the tables (an open mark, a character other
// than ASCII and the multiplication sign, an empty line, a line that
// starts or ends with a space, an option named that the table lacks), or
// an empty string.
std::string text_fault(std::string_view text);

// Every text of both tables that has a fault, each as "WHERE: FAULT".
std::vector<std::string> table_faults();

// The lines of a text joined as one sentence: a capital first and a full
// stop last.
std::string sentence(std::string_view text);

// A line of the tables' text as one line of roff text: escaped so that it
// reads as written (hyphens, backslashes, a dot or an apostrophe first),
// marked text in bold, and the words in `italic` (an option's
// placeholders) in italics.
std::string roff_line(std::string_view text, std::span<const std::string> italic = {});

// A text of the tables as the cell of a Markdown table: marked text as
// code, everything else escaped so that it reads as written.
std::string markdown_cell(std::string_view text);

// The manual page's items (.TP) of every option, or of the keys of one
// owner, in the order of the tables.
std::string man_options();
std::string man_keys(KeyOwner owner);
// ... and of the gamepad's controls.
std::string man_gamepad();
// The manual page's items of the chapters: name, first frame, time, title.
std::string man_chapters();

// The manual page from its template: the items in place of
// @KORVA_MAN_OPTIONS@, @KORVA_MAN_SHOW_KEYS@, @KORVA_MAN_PLAYER_KEYS@,
// @KORVA_MAN_GAMEPAD@ and @KORVA_MAN_CHAPTERS@ (each on a line of its own)
// and `values` in place of @NAME@. Nothing on
// an error: a placeholder missing or left without a value.
using Values = std::vector<std::pair<std::string, std::string>>;
std::optional<std::string> fill_man_page(std::string_view page, const Values& values,
                                         std::string& error);

// A README table by the name of its markers ("<!-- options -->" ...
// "<!-- /options -->"): options, show-keys, player-keys, page-keys,
// gamepad or chapters.
std::string readme_table(std::string_view name);

// The README with every table between its markers made again. Nothing on
// an error: a table missing, given twice, or a marker without its pair.
std::optional<std::string> fill_readme(std::string_view readme, std::string& error);

}  // namespace korva::docs
