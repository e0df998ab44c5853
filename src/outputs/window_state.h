// The window's state, kept from one run to the next in
// $XDG_STATE_HOME/korva-demo/window.state: where it was and how large
// (out of full screen), whether it was in full screen, and the sound's
// volume and mute as the keys left them. A file of `name = value` lines
// (settings_file.h) that the program writes whole on exit and reads
// leniently: a value it cannot use is left out, never an error.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "player/settings.h"

namespace korva {

struct WindowState {
    std::optional<WindowPosition> position;
    std::optional<WindowSize> size;
    std::optional<bool> fullscreen;
    std::optional<uint32_t> volume;
    std::optional<bool> mute;
    friend bool operator==(const WindowState&, const WindowState&) = default;
};

// The largest window side kept (more than any desktop).
inline constexpr int kMaxWindowSide = 32768;

std::string format_window_state(const WindowState& state);
WindowState parse_window_state(std::string_view text);

// Reads the state file; a missing or unreadable one is an empty state.
WindowState load_window_state(const std::string& path);

// Writes it whole (the folder made if need be). On failure returns false
// with a one-line reason.
bool save_window_state(const std::string& path, const WindowState& state, std::string& error);

}  // namespace korva
