// The window's captures: F12 (and Print Screen) saves the picture as shown
// as a 1280 x 960 PNG, Shift+F12 the show's own 320 x 200 frame as
// --record writes it, Ctrl+S the take so far as a key file, and F10 starts
// and stops a video of what plays. Screenshots go to the desktop's
// Pictures folder, videos and takes to its Videos folder, unless
// --capture-dir names one for all. Files are written by threads of their
// own, so the show never waits for them; the path is printed when a file
// is in place, and the title tells what is going on.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <thread>
#include <vector>

#include "frontends/window/input.h"
#include "outputs/chapter_marks.h"
#include "outputs/video/video_writer.h"
#include "player/keys.h"
#include "player/settings.h"
#include "player/take.h"

namespace korva {

struct FrameView;

inline constexpr int kScreenshotWidth = 1280;
inline constexpr int kScreenshotHeight = 960;
// How long the title names a saved file.
inline constexpr int64_t kCaptureNoticeNs = 2'000'000'000;

// A screenshot, a frame or a take being written.
struct ScreenshotJob {
    enum class Kind : uint8_t { kScreenshot, kFrame, kTake };
    Kind kind = Kind::kScreenshot;
    std::string path;
    std::vector<uint8_t> visible;
    std::vector<uint8_t> dac;
    KeyLog take;
    TakeHeader header;      // the take's checks
    bool make_dir = false;  // the desktop's folder is made if it is not there
    std::string error;
    bool ok = false;
    std::atomic<bool> done{false};
    std::thread thread;
};

struct Captures {
    // Where screenshots go, and videos and takes (empty: the current directory).
    std::string pictures_dir;
    std::string videos_dir;
    bool make_dirs = false;  // they are the desktop's, made when first needed
    VideoFormat format = VideoFormat::kMp4;
    std::optional<VideoSize> size;
    VideoRate rate = VideoRate::kNative;
    bool quiet = false;
    std::unique_ptr<VideoWriter> recording;             // what plays goes here
    ChapterMarks chapter_marks;                         // of the recording
    std::vector<std::unique_ptr<VideoWriter>> closing;  // being finalised
    std::vector<std::unique_ptr<ScreenshotJob>> shots;
    std::string notice;  // shown in the title until notice_until_ns
    int64_t notice_until_ns = 0;
    // What the on-screen display is to say (a file saved, a recording
    // started, a capture failed), taken by the window.
    struct Note {
        bool error = false;
        std::string text;
    };
    std::vector<Note> notes;
    bool failed = false;  // a capture could not be written: the run ends with status 1
};

// Takes the settings; a --capture-dir is created and checked. On failure
// returns false with a one-line reason.
bool open_captures(Captures& captures, const Settings& options, std::string& error);

// F10, F12 and Shift+F12 (any other command is not a capture's).
void capture_command(Captures& captures, PlayerCommand command, const FrameView& frame,
                     int64_t now_ns);

// Ctrl+S: the take so far as --save-keys writes it (its keys and its
// header), `frame` the frame on screen (for the name).
void save_take(Captures& captures, KeyLog take, TakeHeader header, uint64_t frame, int64_t now_ns);

// The frame just made and the samples that end at it, for a recording.
void capture_frame(Captures& captures, const FrameView& frame, std::span<const int16_t> samples);

// Ends a recording made elsewhere (the run's --video file): it is
// finished in the background and reported like the captures' own.
void stop_recording(Captures& captures, std::unique_ptr<VideoWriter> recording);

// Reports the files that are in place (or failed) since the last call.
void poll_captures(Captures& captures, int64_t now_ns);

// The window title: `base`, with "REC" while recording (`recording`: the
// run's own video is) and the name of a file just saved.
std::string capture_title(const Captures& captures, const std::string& base, bool recording,
                          int64_t now_ns);

// The end of the run, first: every recording still being written goes back
// to the program's priority (the show no longer needs the processor).
void hurry_captures(Captures& captures);

// The end of the run: the recording gets the samples up to the exit, and
// every file is finished, a recording by `deadline` (what its encoder has
// not caught up with by then is cut, with a note). Returns false if any
// capture failed.
bool finish_captures(Captures& captures, std::span<const int16_t> samples,
                     std::chrono::steady_clock::time_point deadline);

}  // namespace korva
