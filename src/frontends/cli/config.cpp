/*
 * Builds the settings of a run from the command line and, for a window, from the user's files.
 * parse_command_line parses the arguments twice: once over the defaults, to learn the action and
 * which configuration file to read, and again over the settings that file gave, so that the
 * command line wins. The option names set by either source collect in `said`, and the saved window
 * state fills in only what that list leaves open. The path helpers take an Environment; only
 * process_environment asks the system.
 */
#include "frontends/cli/config.h"

#include <pwd.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <vector>

#include "outputs/settings_file.h"
#include "outputs/window_state.h"

namespace korva {

namespace {

constexpr std::string_view kFolder = "korva-demo";

std::string env_value(const char* name) {
    const char* v = std::getenv(name);
    return v != nullptr ? std::string(v) : std::string();
}

// An XDG base folder: the variable when it holds an absolute path (the
// rules say to ignore a relative one), else the default under home.
std::string base_folder(const std::string& value, const std::string& home,
                        std::string_view fallback) {
    if (!value.empty() && value.front() == '/') return value;
    // With no home the answer is empty, which callers take as "no such place"; joining anyway
    // would give a path at the root, such as /.config.
    if (home.empty()) return {};
    return home + "/" + std::string(fallback);
}

// The options the configuration file may set: the window's own, but for
// those that choose the file.
bool in_config(const OptionSpec& o) {
    return o.scope == OptionScope::kWindow && o.name != "--config" && o.name != "--no-config";
}

// Table names carry their two dashes, so `scale` is compared with "--scale" from its third
// character on. The result points into the option table, which is why its name can be kept as a
// view in `said`.
const OptionSpec* config_option(std::string_view name) {
    for (const OptionSpec& o : option_table()) {
        if (in_config(o) && o.name.substr(2) == name) return &o;
    }
    return nullptr;
}

// A path as it is, unless showing it so would break the line.
std::string shown_path(const std::string& path) {
    const bool plain = std::none_of(path.begin(), path.end(), [](char c) {
        // The cast matters where char is signed: the bytes of a UTF-8 letter would be negative
        // there and count as control characters.
        return static_cast<unsigned char>(c) < 0x20 || c == 0x7F;
    });
    return plain ? path : quote_path(path);
}

// One pair of quotes around a value goes, as a shell takes them off.
std::string_view unquoted(std::string_view v) {
    // The size test keeps a lone quote from serving as both its opening and its closing one. "a b"
    // in matching quotes loses them; a value with two different quotes stays as it is.
    if (v.size() >= 2 && (v.front() == '"' || v.front() == '\'') && v.back() == v.front()) {
        return v.substr(1, v.size() - 2);
    }
    return v;
}

// "~" and "~/..." are the home folder, as a shell reads them.
std::string expand_home(std::string_view v, const std::string& home) {
    if (!home.empty() && (v == "~" || v.rfind("~/", 0) == 0)) {
        // Dropping only the tilde keeps the slash: ~/x with home /home/u becomes /home/u/x. A form
        // such as ~name/x is left alone.
        return home + std::string(v.substr(1));
    }
    return std::string(v);
}

bool said_by(const std::vector<std::string_view>& said, std::string_view name) {
    return std::find(said.begin(), said.end(), name) != said.end();
}

}  // namespace

Environment process_environment() {
    Environment env;
    env.home = env_value("HOME");
    if (env.home.empty()) {
        // As the shell would find it: the user's entry.
        struct passwd entry {};
        struct passwd* found = nullptr;
        std::vector<char> buffer(16384);
        // getpwuid_r returns 0 with a null result when the user has no entry, so both are checked.
        // The strings of the entry lie in `buffer`, so the folder is copied out before that goes.
        if (getpwuid_r(getuid(), &entry, buffer.data(), buffer.size(), &found) == 0 &&
            found != nullptr && found->pw_dir != nullptr) {
            env.home = found->pw_dir;
        }
    }
    env.config_home = env_value("XDG_CONFIG_HOME");
    env.state_home = env_value("XDG_STATE_HOME");
    return env;
}

std::string default_config_path(const Environment& env) {
    const std::string base = base_folder(env.config_home, env.home, ".config");
    if (base.empty()) return {};
    return base + "/" + std::string(kFolder) + "/korva-demo.conf";
}

std::string window_state_path(const Environment& env) {
    const std::string base = base_folder(env.state_home, env.home, ".local/state");
    if (base.empty()) return {};
    return base + "/" + std::string(kFolder) + "/window.state";
}

UserDirs parse_user_dirs(std::string_view text, const std::string& home) {
    // The file is the shell's: XDG_NAME_DIR="$HOME/relative" or
    // XDG_NAME_DIR="/absolute", with backslash escapes inside the quotes.
    UserDirs dirs;
    while (!text.empty()) {
        const std::size_t end = text.find('\n');
        std::string_view line = text.substr(0, end);
        text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
        const std::size_t first = line.find_first_not_of(" \t");
        if (first == std::string_view::npos || line[first] == '#') continue;
        line.remove_prefix(first);
        while (!line.empty() &&
               (line.back() == '\r' || line.back() == ' ' || line.back() == '\t')) {
            line.remove_suffix(1);
        }
        const std::size_t eq = line.find('=');
        if (eq == std::string_view::npos) continue;
        const std::string_view name = line.substr(0, eq);
        std::string_view quoted = line.substr(eq + 1);
        if (quoted.size() < 2 || quoted.front() != '"' || quoted.back() != '"') continue;
        quoted = quoted.substr(1, quoted.size() - 2);
        std::string value;
        for (std::size_t i = 0; i < quoted.size(); ++i) {
            // A backslash gives way to the character after it, taken literally; one at the very
            // end stands for itself.
            if (quoted[i] == '\\' && i + 1 < quoted.size()) ++i;
            value += quoted[i];
        }
        // The raw text is tested, not the unescaped value, so an escaped dollar sign does not
        // count as $HOME. The fifth character must end the name: $HOME/Pictures becomes
        // /home/u/Pictures, while $HOMEX/a falls to the next branch and is skipped.
        if (quoted.rfind("$HOME", 0) == 0 && (quoted.size() == 5 || quoted[5] == '/')) {
            if (home.empty()) continue;
            value = home + value.substr(5);
        } else if (value.empty() || value.front() != '/') {
            continue;  // no other form is meant to be there
        }
        while (value.size() > 1 && value.back() == '/') value.pop_back();
        // A later line for the same folder replaces an earlier one.
        if (name == "XDG_PICTURES_DIR") dirs.pictures = value;
        if (name == "XDG_VIDEOS_DIR") dirs.videos = value;
    }
    return dirs;
}

UserDirs read_user_dirs(const Environment& env) {
    const std::string base = base_folder(env.config_home, env.home, ".config");
    std::string text, error;
    if (base.empty() || !read_text_file(base + "/user-dirs.dirs", text, error)) return {};
    return parse_user_dirs(text, env.home);
}

// On failure `into` may already hold the values of earlier lines, while `said` is untouched; a
// caller must drop `into` then, as parse_command_line does.
bool apply_config_text(std::string_view text, const std::string& path, const std::string& home,
                       Settings& into, std::vector<std::string_view>& said, std::string& error) {
    auto fail = [&](int line, const std::string& what) {
        error = std::string(kProgramName) + ": " + shown_path(path) + ":" + std::to_string(line) +
                ": " + what;
        return false;
    };
    std::vector<NameValue> entries;
    SettingsFileError bad;
    const bool parsed = parse_settings_text(text, entries, bad);
    // The lines before a bad one are checked first: the first fault is the one told.
    std::vector<std::string_view> set;
    for (const NameValue& e : entries) {
        const OptionSpec* option = config_option(e.name);
        if (option == nullptr) {
            std::string what = "unknown name " + quote_value(e.name);
            if (e.name.rfind("--", 0) == 0 && config_option(e.name.substr(2)) != nullptr) {
                what += " (names are written without the dashes: " + e.name.substr(2) + ")";
            } else {
                what += " (the window's options by their long names: scale, volume, ...)";
            }
            return fail(e.line, what);
        }
        if (said_by(set, option->name)) return fail(e.line, e.name + " is set more than once");
        // The name is recorded before the value is looked at, so `mute = false`, which applies
        // nothing, still counts as said and keeps a saved mute from coming back.
        set.push_back(option->name);
        const std::string_view value = unquoted(e.value);
        std::string why;
        if (option->value.empty()) {
            if (value == "true") {
                why = option->apply(into, "");
            } else if (value != "false") {
                why = quote_value(value) + " is not true or false";
            }
        } else if (option->value == "DIR" || option->value == "FILE") {
            // No shell has expanded the tilde here. Which options get this depends on the
            // placeholder in the table being exactly DIR or FILE.
            why = option->apply(into, expand_home(value, home));
        } else {
            why = option->apply(into, value);
        }
        if (!why.empty()) return fail(e.line, e.name + ": " + why);
    }
    if (!parsed) return fail(bad.line, bad.what);
    said.insert(said.end(), set.begin(), set.end());
    return true;
}

ParseResult parse_command_line(std::span<const std::string_view> args, const Environment& env) {
    ParseResult first = parse_options(args);
    // Errors, --help and the like, and headless runs end here, before any of the user's files is
    // read.
    if (first.action != ParseAction::kRun || first.options.headless) return first;
    auto fail = [](std::string error) {
        ParseResult r;
        r.action = ParseAction::kError;
        r.error = std::move(error);
        return r;
    };

    Settings base;
    std::vector<std::string_view> said;
    if (!first.options.no_config) {
        const bool named = !first.options.config_path.empty();
        const std::string path = named ? first.options.config_path : default_config_path(env);
        std::string text, why;
        if (!path.empty()) {
            // errno is tested straight after a failed read, so nothing that could change it may
            // come between the two.
            if (read_text_file(path, text, why)) {
                std::string error;
                if (!apply_config_text(text, path, env.home, base, said, error)) return fail(error);
            } else if (named || errno != ENOENT) {
                // Only the file of the usual place may be missing.
                return fail(std::string(kProgramName) + ": " +
                            (named ? "--config " : "the configuration file ") + quote_path(path) +
                            ": " + why);
            }
        }
    }
    // The second pass also repeats the checks between options, now on the merged settings, where a
    // value from the file can clash with one from the command line.
    ParseResult result = parse_options(args, std::move(base));
    if (result.action != ParseAction::kRun) return result;
    said.insert(said.end(), result.given.begin(), result.given.end());
    Settings& o = result.options;

    // The window as it was left, where nothing said otherwise.
    o.state_path = window_state_path(env);
    const WindowState state = load_window_state(o.state_path);
    if (!said_by(said, "--scale")) o.window_size = state.size;
    // No option sets the position, so the saved one is taken whatever was said.
    o.window_position = state.position;
    if (!said_by(said, "--fullscreen") && state.fullscreen) o.fullscreen = *state.fullscreen;
    if (!said_by(said, "--volume") && state.volume) o.volume = *state.volume;
    if (!said_by(said, "--mute") && state.mute) o.mute = *state.mute;

    const UserDirs dirs = read_user_dirs(env);
    o.pictures_dir = dirs.pictures;
    o.videos_dir = dirs.videos;
    return result;
}

}  // namespace korva
