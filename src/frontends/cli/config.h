// What a window's run takes from the user's files besides the command
// line: the configuration file (the window's options as `name = value`
// lines), the state the window was last left in, and the desktop's
// Pictures and Videos folders. Headless runs take none of them: what they
// write depends on the command line alone.
#pragma once

#include <span>
#include <string>
#include <string_view>

#include "frontends/cli/options.h"

namespace korva {

// The environment's say in where the files are (each empty when unset).
struct Environment {
    std::string home;         // $HOME, or the user's home folder
    std::string config_home;  // $XDG_CONFIG_HOME
    std::string state_home;   // $XDG_STATE_HOME
};

Environment process_environment();

// $XDG_CONFIG_HOME (or ~/.config)/korva-demo/korva-demo.conf; empty when
// neither says where.
std::string default_config_path(const Environment& env);
// $XDG_STATE_HOME (or ~/.local/state)/korva-demo/window.state.
std::string window_state_path(const Environment& env);

// The folders of user-dirs.dirs (XDG_PICTURES_DIR, XDG_VIDEOS_DIR), with
// $HOME expanded; empty where the text names none.
struct UserDirs {
    std::string pictures;
    std::string videos;
};
UserDirs parse_user_dirs(std::string_view text, const std::string& home);
// Those of $XDG_CONFIG_HOME/user-dirs.dirs (none if it cannot be read).
UserDirs read_user_dirs(const Environment& env);

// The configuration file's lines applied to `into`, each with the option
// of the same long name and its apply function, so a value means what it
// means on the command line: `scale = 2` is --scale 2, `mute = true` is
// --mute, `mute = false` leaves it out. The names set are added to
// `said`. A path may start with "~/" for `home`. On a bad line returns
// false with "korva-demo: FILE:LINE: WHAT".
bool apply_config_text(std::string_view text, const std::string& path, const std::string& home,
                       Settings& into, std::vector<std::string_view>& said, std::string& error);

// The whole command line of a run: the options, and for a window the
// configuration file under them (unless --no-config), the window's state
// where neither says, the desktop's folders and where the state is kept.
// kError: one line, exit status 2.
ParseResult parse_command_line(std::span<const std::string_view> args, const Environment& env);

}  // namespace korva
