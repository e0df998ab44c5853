// korva-stills: pictures of the show as the window shows it, for the
// documentation.
//
//   korva-stills LIST DIR
//
// LIST has one picture a line: its file name, its size WxH, the frame, and
// the keys typed before it, each as `N:TEXT` (the syntax of --type); the
// word `help` among them puts the window's help panel over the picture (F1).
// Blank lines and lines starting with '#' are skipped. Each picture is the frame
// of a run of its own with those keys, drawn by the window's scaler (4:3,
// centred on black) and written as an RGB PNG to DIR.
#include <charconv>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "core/app/core.h"
#include "frontends/window/overlay_layer.h"
#include "frontends/window/text.h"
#include "outputs/screenshot.h"
#include "player/keys.h"
#include "player/layout.h"
#include "player/picture.h"

namespace {

using namespace korva;

struct Still {
    std::string file;
    int width = 0, height = 0;
    uint64_t frame = 0;
    std::vector<TypedText> keys;
    bool help = false;
};

template <typename T>
bool parse_whole(std::string_view text, T& value) {
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    return ec == std::errc{} && end == text.data() + text.size();
}

// One line of the list; an error names what is wrong.
bool parse_still(const std::string& line, Still& still, std::string& error) {
    std::istringstream in(line);
    std::string size, frame;
    if (!(in >> still.file >> size >> frame)) {
        error = "expected FILE WxH FRAME [N:TEXT]...";
        return false;
    }
    if (still.file.find('/') != std::string::npos) {
        error = "the file name " + quote_value(still.file) + " has a directory in it";
        return false;
    }
    const auto x = size.find('x');
    if (x == std::string::npos || !parse_whole(std::string_view(size).substr(0, x), still.width) ||
        !parse_whole(std::string_view(size).substr(x + 1), still.height) || still.width < 1 ||
        still.height < 1 || still.width > 8192 || still.height > 8192) {
        error = "bad size " + quote_value(size) + " (WxH, each 1 to 8192)";
        return false;
    }
    if (!parse_whole(frame, still.frame) || still.frame < 1 || still.frame > kMaxFrameNumber) {
        error = "bad frame " + quote_value(frame);
        return false;
    }
    for (std::string key; in >> key;) {
        if (key == "help") {
            still.help = true;
            continue;
        }
        auto typed = parse_typed_text(key, error);
        if (!typed) return false;
        still.keys.push_back(std::move(*typed));
    }
    return true;
}

// Runs a show with the still's keys to its frame and writes the picture.
bool make_still(const Still& still, const std::filesystem::path& dir, TextRenderer& text,
                std::string& error) {
    auto show = std::make_unique<Show>();
    KeyFeed keys = make_key_feed(still.keys);
    for (;;) {
        const Step step = step_frame(*show);
        if (step.kind == StepKind::kExit) {
            error = "the show ended before frame " + std::to_string(still.frame);
            return false;
        }
        if (step.frame == still.frame) break;
        feed_keys(keys, *show, step.frame);
    }
    const FrameView view = current_frame(*show);
    std::vector<uint32_t> pixels =
        scaled_picture(view.visible, view.dac, still.width, still.height);
    if (still.help) {
        if (!text_ready(text)) {
            std::string why;
            if (!open_text(text, why)) {
                error = "no font for the help panel: " + why;
                return false;
            }
        }
        const Overlay overlay =
            compose_overlay(text, fit_picture(still.width, still.height), true, OsdView{});
        draw_overlay(overlay, reinterpret_cast<uint8_t*>(pixels.data()), still.width * 4, 0, 0,
                     still.width, still.height, PixelLayout{16, 8, 0, 0});
    }
    return write_rgb_png((dir / still.file).string(), pixels, still.width, still.height, error);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: korva-stills LIST DIR\n");
        return 2;
    }
    std::ifstream list(argv[1]);
    if (!list) {
        std::fprintf(stderr, "korva-stills: cannot read %s\n", argv[1]);
        return 1;
    }
    std::vector<Still> stills;
    int number = 0;
    for (std::string line; std::getline(list, line);) {
        ++number;
        if (line.find_first_not_of(" \t\r") == std::string::npos || line[0] == '#') continue;
        Still still;
        std::string error;
        if (!parse_still(line, still, error)) {
            std::fprintf(stderr, "korva-stills: %s:%d: %s\n", argv[1], number, error.c_str());
            return 2;
        }
        stills.push_back(std::move(still));
    }
    TextRenderer text;
    int status = 0;
    try {
        std::filesystem::create_directories(argv[2]);
        for (const Still& still : stills) {
            std::string error;
            if (!make_still(still, argv[2], text, error)) {
                std::fprintf(stderr, "korva-stills: %s: %s\n", still.file.c_str(), error.c_str());
                status = 1;
                break;
            }
        }
    } catch (const std::exception& e) {
        std::fprintf(stderr, "korva-stills: %s\n", e.what());
        status = 1;
    }
    close_text(text);
    return status;
}
