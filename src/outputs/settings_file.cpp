#include "outputs/settings_file.h"

#include <ini.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>

#include "outputs/output_file.h"
#include "player/keys.h"

namespace korva {

namespace {

namespace fs = std::filesystem;

// What the reader and the handler share while libinih parses.
struct Parse {
    std::string_view text;
    std::size_t at = 0;
    int line = 0;      // the line being handed over, from 1
    int bad_line = 0;  // a line refused here (0: none yet)
    std::string why;   // what is wrong with it
    std::vector<NameValue>* entries = nullptr;
};

void refuse(Parse& p, int line, std::string why) {
    if (p.bad_line != 0) return;
    p.bad_line = line;
    p.why = std::move(why);
}

// libinih's reader, fgets-like, one whole line at a time. Lines it could
// only take in pieces, sections and NUL bytes are refused here, and the
// line is handed over as a comment so that the parse goes on to it.
char* read_line(char* buffer, int size, void* stream) {
    Parse& p = *static_cast<Parse*>(stream);
    if (p.at >= p.text.size() || size < 2) return nullptr;
    const std::size_t end = p.text.find('\n', p.at);
    const std::size_t next = end == std::string_view::npos ? p.text.size() : end + 1;
    std::string_view line = p.text.substr(p.at, next - p.at);
    p.at = next;
    ++p.line;
    std::string_view body = line;
    while (!body.empty() && (body.back() == '\n' || body.back() == '\r')) body.remove_suffix(1);
    const std::size_t first = body.find_first_not_of(" \t");
    const bool bom = p.line == 1 && body.rfind("\xEF\xBB\xBF", 0) == 0;
    const std::string_view start = body.substr(bom ? 3 : std::min(first, body.size()));
    if (line.size() + 1 > static_cast<std::size_t>(size) ||
        body.size() > static_cast<std::size_t>(kMaxSettingsLine)) {
        refuse(p, p.line, "line longer than " + std::to_string(kMaxSettingsLine) + " characters");
        line = "#\n";
    } else if (body.find('\0') != std::string_view::npos) {
        refuse(p, p.line, "a NUL byte");
        line = "#\n";
    } else if (!start.empty() && start.front() == '[') {
        refuse(p, p.line, "sections are not used here: NAME = VALUE");
        line = "#\n";
    }
    std::memcpy(buffer, line.data(), line.size());
    buffer[line.size()] = '\0';
    return buffer;
}

int take_entry(void* user, const char* /*section*/, const char* name, const char* value) {
    Parse& p = *static_cast<Parse*>(user);
    if (p.bad_line != 0) return 1;  // only what comes before the first bad line counts
    if (*name == '\0') {
        refuse(p, p.line, "no name before '='");
        return 1;
    }
    p.entries->push_back({p.line, name, value});
    return 1;
}

// libinih's parsing, as these files are written: '#' comment lines only (a
// ';' or '#' later in a line is part of the value), no value continued on
// the next line, and lines up to kMaxSettingsLine. Debian's libinih takes
// these as settings of the library; they are set the same before every
// parse, and nothing else in the program uses it.
void configure_inih() {
    static char comment_prefixes[] = "#";
    ini_start_comment_prefixes = comment_prefixes;
    ini_allow_inline_comments = false;
    ini_allow_multiline = false;
    ini_allow_bom = true;
    ini_allow_no_value = false;
    ini_stop_on_first_error = true;
    ini_max_line = kMaxSettingsLine + 3;  // the line, CR, LF and the terminating NUL
}

}  // namespace

bool parse_settings_text(std::string_view text, std::vector<NameValue>& entries,
                         SettingsFileError& error) {
    configure_inih();
    Parse p;
    p.text = text;
    p.entries = &entries;
    const int syntax = ini_parse_stream(read_line, &p, take_entry, &p);
    // libinih stops at a line it cannot read (no '='); a line refused here
    // before it is the first bad one.
    int line = p.bad_line;
    std::string why = p.why;
    if (syntax > 0 && (line == 0 || syntax < line)) {
        line = syntax;
        why = "not NAME = VALUE";
    } else if (syntax < 0 && line == 0) {
        line = std::max(p.line, 1);
        why = "cannot be read";
    }
    if (line == 0) return true;
    entries.erase(std::remove_if(entries.begin(), entries.end(),
                                 [line](const NameValue& e) { return e.line >= line; }),
                  entries.end());
    error = {line, std::move(why)};
    return false;
}

bool read_text_file(const std::string& path, std::string& text, std::string& error) {
    std::FILE* f = std::fopen(path.c_str(), "rb");
    if (f == nullptr) {
        error = std::strerror(errno);
        return false;
    }
    char buffer[1 << 14];
    std::size_t n = 0;
    while ((n = std::fread(buffer, 1, sizeof buffer, f)) != 0) text.append(buffer, n);
    const bool ok = std::ferror(f) == 0;
    const int why = errno;
    std::fclose(f);
    if (!ok) error = std::strerror(why);
    errno = why;
    return ok;
}

bool replace_text_file(const std::string& path, std::string_view text, std::string& error) {
    const fs::path target(path);
    std::error_code ec;
    if (target.has_parent_path()) fs::create_directories(target.parent_path(), ec);
    if (ec) {
        error = "cannot create " + quote_path(target.parent_path().string()) + ": " + ec.message();
        return false;
    }
    std::string cause;
    if (!write_whole_file(path, text, cause)) {
        error = "cannot write " + quote_path(path) + ": " + cause;
        return false;
    }
    return true;
}

}  // namespace korva
