// The settings of a run: a plain record of what the user asked for, filled
// in by the command line (frontends/cli/options.h) and read by every layer
// above this one. Values only; nothing here parses or checks.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "player/keys.h"
#include "player/take.h"
#include "player/video_format.h"

namespace korva {

inline constexpr const char* kProgramName = "korva-demo";
inline constexpr uint32_t kMaxScale = 16;
inline constexpr uint32_t kMaxVolume = 100;

// Where a window was and how large its inside was, in the desktop's pixels.
struct WindowPosition {
    int x = 0, y = 0;
    friend bool operator==(const WindowPosition&, const WindowPosition&) = default;
};
struct WindowSize {
    int width = 0, height = 0;
    friend bool operator==(const WindowSize&, const WindowSize&) = default;
};
// How the window draws the picture: through OpenGL (the palette look-up
// and the scaling in shaders, paced by the display's refresh) or by the
// processor into the window surface; auto takes OpenGL on a graphics
// processor, the processor where OpenGL itself is drawn in software.
enum class Renderer : uint8_t { kAuto, kGl, kCpu };
// The picture's look: sharp pixels, or scanlines, a mask and a glow as on a
// CRT monitor (OpenGL only).
enum class Look : uint8_t { kSharp, kCrt };

struct Settings {
    bool headless = false;
    std::optional<uint64_t> frames;    // stop once this frame has been produced
    std::vector<TypedText> typed;      // in command-line order; a key file's lines come first
    std::string keys_path;             // --keys: read by load_key_file
    std::string save_keys_path;        // --save-keys
    std::string verify_path;           // --verify: a take to replay and check
    std::optional<TakeHeader> verify;  // its checks (read with its keys by load_key_file)
    uint64_t from = 1;                 // the first frame shown and written
    bool checksums = false;
    std::string record_dir;  // empty: no recording
    bool overwrite = false;  // the record directory may hold frames of an earlier run
    std::string wav_path;    // empty: no sound file
    uint32_t memory_kib = 640;
    std::optional<uint32_t> scale;  // window size in multiples of 320 x 240
    bool fullscreen = false;
    bool mute = false;
    uint32_t volume = 100;                // loudness of the sound device, 0 to 100
    bool integer_scale = false;           // whole-factor pixels with black borders
    std::string video_path;               // empty: no video file
    std::optional<VideoSize> video_size;  // the lossy formats' picture
    std::optional<VideoRate>
        video_rate;           // pictures a second of videos but GIFs (native unless given)
    std::string capture_dir;  // --capture-dir: screenshots, videos and takes
    VideoFormat capture_format = VideoFormat::kMp4;
    bool quiet = false;  // no progress line, no notes of saved captures
    Renderer renderer = Renderer::kAuto;
    Look look = Look::kSharp;
    bool paused = false;           // the window opens paused on its first frame
    std::string present_log_path;  // empty: no present log

    // The configuration file: --config, or none with --no-config.
    std::string config_path;
    bool no_config = false;
    // Found by the command line from the environment (empty: the current
    // directory): where screenshots go, and videos and saved takes, unless
    // capture_dir says.
    std::string pictures_dir;
    std::string videos_dir;
    // The window's state file (empty: none is kept), and the window as it
    // was last closed there, where neither the command line nor the
    // configuration file says its size.
    std::string state_path;
    std::optional<WindowSize> window_size;  // the inside, out of full screen
    std::optional<WindowPosition> window_position;
};

}  // namespace korva
