// Text files of `name = value` lines, as the configuration file and the
// window's state are written: blank lines, comment lines starting with
// '#', whitespace around names and values ignored. Read with libinih.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace korva {

// One `name = value` line.
struct NameValue {
    int line = 0;  // from 1
    std::string name;
    std::string value;
};

struct SettingsFileError {
    int line = 0;      // from 1
    std::string what;  // one line, without the file's name
};

// Lines longer than this are refused rather than cut.
inline constexpr int kMaxSettingsLine = 8000;

// Parses `text` (it may start with a UTF-8 byte order mark and end its
// lines in CR LF). On the first bad line (no '=', a [section], an empty
// name, a line too long, a NUL byte) returns false with its line and what
// is wrong; `entries` then holds the lines before it.
bool parse_settings_text(std::string_view text, std::vector<NameValue>& entries,
                         SettingsFileError& error);

// Reads a whole file. On failure returns false with errno's reason in
// `error`, and errno as the failure left it.
bool read_text_file(const std::string& path, std::string& text, std::string& error);

// Writes `text` as `path`, whole or not at all (output_file.h), the folder
// made if need be. On failure returns false with a one-line reason naming
// the path.
bool replace_text_file(const std::string& path, std::string_view text, std::string& error);

}  // namespace korva
