/*
 * Turns a WindowState into `name = value` lines and back, and loads and saves that text as a file.
 * Each value is optional on both sides: an unset one gets no line, and one that is absent or
 * unusable stays unset when read. Loading hides a read failure behind an empty state, while saving
 * reports its failure to the caller.
 */
#include "outputs/window_state.h"

#include <charconv>
#include <vector>

#include "outputs/settings_file.h"

namespace korva {

namespace {

// The whole text must be one decimal number within [min, max]: from_chars stops at the first
// character it cannot use, so "12px" is refused because `end` falls short of `last`. A number too
// large for 64 bits is refused through `ec`.
std::optional<int64_t> integer(std::string_view text, int64_t min, int64_t max) {
    int64_t value = 0;
    const char* last = text.data() + text.size();
    const auto [end, ec] = std::from_chars(text.data(), last, value, 10);
    if (text.empty() || ec != std::errc{} || end != last || value < min || value > max) {
        return std::nullopt;
    }
    return value;
}

std::optional<bool> boolean(std::string_view text) {
    if (text == "true") return true;
    if (text == "false") return false;
    return std::nullopt;
}

const char* word(bool value) {
    return value ? "true" : "false";
}

}  // namespace

// Values are written as they are; the range limits apply only when the text is parsed.
std::string format_window_state(const WindowState& s) {
    std::string text = "# korva-demo's window as it was last closed (written on exit)\n";
    if (s.position) {
        text += "x = " + std::to_string(s.position->x) + "\n";
        text += "y = " + std::to_string(s.position->y) + "\n";
    }
    if (s.size) {
        text += "width = " + std::to_string(s.size->width) + "\n";
        text += "height = " + std::to_string(s.size->height) + "\n";
    }
    if (s.fullscreen) text += std::string("fullscreen = ") + word(*s.fullscreen) + "\n";
    if (s.volume) text += "volume = " + std::to_string(*s.volume) + "\n";
    if (s.mute) text += std::string("mute = ") + word(*s.mute) + "\n";
    return text;
}

WindowState parse_window_state(std::string_view text) {
    std::vector<NameValue> entries;
    SettingsFileError error;
    parse_settings_text(text, entries, error);  // what comes before a bad line counts
    std::optional<int64_t> x, y, width, height;
    WindowState s;
    // Names not listed here are passed over. If a name comes up twice, the last entry decides, and
    // an unusable last value clears a good earlier one.
    for (const NameValue& e : entries) {
        if (e.name == "x") x = integer(e.value, -kMaxWindowSide, kMaxWindowSide);
        if (e.name == "y") y = integer(e.value, -kMaxWindowSide, kMaxWindowSide);
        if (e.name == "width") width = integer(e.value, 1, kMaxWindowSide);
        if (e.name == "height") height = integer(e.value, 1, kMaxWindowSide);
        if (e.name == "fullscreen") s.fullscreen = boolean(e.value);
        if (e.name == "mute") s.mute = boolean(e.value);
        if (e.name == "volume") {
            const auto v = integer(e.value, 0, kMaxVolume);
            // Unset rather than 0 when unusable, since 0 is a volume in its own right.
            s.volume = v ? std::optional<uint32_t>(static_cast<uint32_t>(*v)) : std::nullopt;
        }
    }
    // A place needs both of its numbers.
    if (x && y) s.position = WindowPosition{static_cast<int>(*x), static_cast<int>(*y)};
    if (width && height) s.size = WindowSize{static_cast<int>(*width), static_cast<int>(*height)};
    return s;
}

WindowState load_window_state(const std::string& path) {
    std::string text, error;
    if (path.empty() || !read_text_file(path, text, error)) return {};
    return parse_window_state(text);
}

bool save_window_state(const std::string& path, const WindowState& state, std::string& error) {
    return replace_text_file(path, format_window_state(state), error);
}

}  // namespace korva
