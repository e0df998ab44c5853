// What a run makes of its frames besides the picture on screen: the checksum
// lines, the recorded PNG files, the WAV file, the --video file and the key
// file of --save-keys. Shared by the headless runner and the window: each
// hands in the frames it shows with the sound the player made for them.
//
// A run opens its outputs before the show starts, writes each frame's
// outputs after stepping to it, and ends, whatever ended it (the show's
// exit, --frames, a signal, a failed write, a lost display), in
// finish_frame_outputs: the one place where every output is finalised.
#pragma once

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "core/app/core.h"
#include "outputs/chapter_marks.h"
#include "outputs/recorded_frame.h"
#include "outputs/video/video_writer.h"
#include "outputs/wav.h"
#include "player/keys.h"
#include "player/settings.h"

namespace korva {

struct FrameOutputs {
    // Checksum lines, then the console's bytes. Its owner gives it a large
    // buffer, so that a checksum line costs no system call.
    std::FILE* out = nullptr;
    bool out_failed = false;  // a write to `out` failed: nothing more goes there
    // The frames come at the show's pace, as in a window: each checksum line
    // goes out at once (a failed write is seen at once), and the video never
    // waits for its encoder (a full queue ends it there, with a note).
    bool live = false;
    bool quiet = false;  // a live run says when the video is in place, unless quiet
    bool checksums = false;
    std::string record_dir;
    RecordedFrame recorded;     // kept from frame to frame
    unsigned file_mode = 0644;  // of recorded frames: 0666 less the umask
    WavWriter wav;
    std::unique_ptr<VideoWriter> video;  // --video, while it takes frames
    bool video_failed = false;           // it ended early: the run's status is 1
    ChapterMarks chapter_marks;  // of the --video file
    // A live run's --video is finished by then, or cut there (a note says so).
    std::optional<std::chrono::steady_clock::time_point> video_deadline;
    std::string keys_path;    // --save-keys: written when the run ends
    uint64_t last_frame = 0;  // the last frame whose outputs were all written
};

// Creates the directory (and its parents) if need be and checks that a file
// can be written into it; `role` names it in the one-line reason ("record").
bool prepare_output_dir(const std::string& dir, std::string_view role, std::string& error);

// Prepares what the settings ask for: creates the record directory and
// checks that it can be written (one that already holds frames is refused
// unless --overwrite, and then its frames are removed), checks the key
// file's path, creates the WAV file, and starts the --video file with its
// encoders open. On failure returns false with a one-line reason (the show
// has not started).
bool open_frame_outputs(FrameOutputs& outputs, const Settings& settings, std::FILE* out, bool live,
                        std::string& error);

// Whether the outputs take sound: the WAV file or a video with sound.
bool frame_outputs_want_samples(const FrameOutputs& outputs);

// A frame played: its checksum line, its PNG file, `samples` (the sound up
// to its start, as the player made it) for the WAV file, and the frame with
// its sound for the video. A frame whose sound no longer fits the WAV file
// is not written at all. On the first write that fails returns false with
// one line naming the output and the cause: the run ends there.
bool write_frame_outputs(FrameOutputs& outputs, const FrameView& frame,
                         std::span<const int16_t> samples, std::string& error);

// A frame shown without being played (a seek or a step landed on it): its
// checksum line and its PNG file; the sound and the video go on with the
// frames played.
bool write_shown_frame_outputs(FrameOutputs& outputs, const FrameView& frame, std::string& error);

// The --video file as it stands, taken out of the outputs to be finished
// elsewhere (the window's F10 stops it while the show goes on); null when
// there is none.
std::unique_ptr<VideoWriter> take_video_output(FrameOutputs& outputs);

// How a run ended.
enum class RunEndKind : uint8_t {
    kShowExit,    // the show exited: `status`, and the `console` bytes it printed
    kFrameLimit,  // the frame --frames asked for was produced
    kSignal,      // a signal (`signal`) asked the run to stop
    kFailed,      // an output or the display failed: `error` says what and why
};

struct RunEnd {
    RunEndKind kind = RunEndKind::kFrameLimit;
    int status = 0;
    std::string_view console;
    int signal = 0;
    std::string error;
};

RunEnd show_exit_end(int status, std::string_view console);
RunEnd signal_end(int signal);
RunEnd failed_end(std::string error);

// The end of a run: the sound up to the show's exit (`exit_samples`, made
// by the player; empty unless the show exited) for the WAV file and the
// video, the WAV header, the video finished and put in place, the key file
// of `keys` with the take's header (with --save-keys), the buffered text,
// then the console's bytes. Says in one line on stderr how the run ended unless the show ended
// it or --frames did, and names any output that could not be finalised.
// Returns the process exit status: the show's own, 0 for --frames, 128 +
// the signal, or 1 when an output or the display failed.
int finish_frame_outputs(FrameOutputs& outputs, std::span<const int16_t> exit_samples,
                         const RunEnd& end, const KeyLog& keys, const TakeHeader& take = {});

// The lines that say a video ended early (finishing it took too long) or
// was never made (no frame was recorded).
std::string video_cut_note(const VideoWriter& writer, const VideoResult& result);
std::string video_empty_note(const VideoWriter& writer);

// Milliseconds from now to `deadline`, at least 0.
int64_t remaining_ms(std::chrono::steady_clock::time_point deadline);

// "SIGINT", "SIGTERM", "SIGHUP", or "signal N".
std::string signal_name(int signal);

}  // namespace korva
