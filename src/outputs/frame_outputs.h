// What a run makes of its frames besides the picture on screen: the checksum
// lines, the recorded PNG files and the sound samples (for the WAV file and
// the sound device), and the key file of --save-keys. Shared by the
// headless runner and the window.
//
// A run opens its outputs before the show starts, writes each frame's
// outputs after stepping to it, and ends, whatever ended it (the show's
// exit, --frames, a signal, a failed write, a lost display), in
// finish_frame_outputs: the one place where every output is finalised.
#pragma once

#include <cstdint>
#include <cstdio>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/app/core.h"
#include "outputs/png_frame.h"
#include "outputs/recorded_frame.h"
#include "outputs/wav.h"
#include "player/keys.h"
#include "player/settings.h"
#include "player/sound.h"

namespace korva {

struct Show;

struct FrameOutputs {
    // Checksum lines, then the console's bytes. Its owner gives it a large
    // buffer, so that a checksum line costs no system call.
    std::FILE* out = nullptr;
    bool out_failed = false;        // a write to `out` failed: nothing more goes there
    bool flush_each_frame = false;  // push each frame's line out at once (the window)
    bool checksums = false;
    std::string record_dir;
    RecordedFrame recorded;     // kept from frame to frame
    unsigned file_mode = 0644;  // of recorded frames: 0666 less the umask
    WavWriter wav;
    bool want_samples = false;  // for the WAV file or a sound device
    SoundGenerator sound;
    std::vector<int16_t> samples;  // the samples of the last frame (or of the exit)
    std::size_t sample_count = 0;
    std::string keys_path;    // --save-keys: written when the run ends
    uint64_t last_frame = 0;  // the last frame whose outputs were all written
    // Set before opening: a recorded frame's file is written on a second
    // thread while the show steps to the next frame, and the frame's sound
    // follows when the next frame is handed in or when the run ends (for a
    // run whose files are not looked at meanwhile, such as a headless one).
    bool write_ahead = false;
    std::unique_ptr<WriteAhead> ahead;  // while recording with write_ahead
};

// Creates the directory (and its parents) if need be and checks that a file
// can be written into it; `role` names it in the one-line reason ("record").
bool prepare_output_dir(const std::string& dir, std::string_view role, std::string& error);

// Prepares what the options ask for: creates the record directory and
// checks that it can be written (one that already holds frames is refused
// unless options.overwrite, and then its frames are removed), checks the
// key file's path, creates the WAV file. `sound_device` asks for samples
// even without --wav. On failure returns false with a one-line reason (the
// show has not started).
bool open_frame_outputs(FrameOutputs& outputs, const Settings& options, std::FILE* out,
                        bool sound_device, std::string& error);

// The sound samples, the checksum line and the PNG file of the frame the
// show was just stepped to; the samples are in
// `outputs.samples[0 .. sample_count)`. A frame whose sound no longer fits
// the WAV file is not written at all. On the first write that fails
// returns false with one line naming the output and the cause: the run
// ends there. Writing ahead, this frame's checksum line is written now,
// its file meanwhile, and its sound once the file is (with the next frame
// or in finish_frame_outputs); a failed file is reported then.
bool write_frame_outputs(FrameOutputs& outputs, Show& show, std::string& error);

// The same for a frame whose sound the caller made (a player that keeps
// its own sound generator): `samples` go to the WAV file.
bool write_frame_outputs(FrameOutputs& outputs, const FrameView& frame,
                         std::span<const int16_t> samples, std::string& error);

// A frame before the outputs begin (--from): its sound is made, so that
// the sound that follows is exactly that of a whole run, but nothing is
// written.
void skip_frame_outputs(FrameOutputs& outputs, Show& show);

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

// The end of a run: the last samples (up to the show's exit) and the WAV
// header, the key file of `keys` (with --save-keys), the buffered text,
// then the console's bytes. Says in one line on stderr how the run ended
// unless the show ended it or --frames did, and names any output that
// could not be finalised. Returns the process exit status: the show's own,
// 0 for --frames, 128 + the signal, or 1 when an output or the display
// failed.
int finish_frame_outputs(FrameOutputs& outputs, Show& show, const RunEnd& end,
                         const KeyLog& keys = {});

// The same with the sound up to the show's exit made by the caller.
int finish_frame_outputs(FrameOutputs& outputs, std::span<const int16_t> last_samples,
                         const RunEnd& end, const KeyLog& keys);

// "SIGINT", "SIGTERM", "SIGHUP", or "signal N".
std::string signal_name(int signal);

}  // namespace korva
