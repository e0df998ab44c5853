// What a run makes of its frames besides the picture on screen: the checksum
// lines, the recorded PNG files and the sound samples (for the WAV file and
// the sound device). Shared by the headless runner and the window.
#pragma once

#include <cstdint>
#include <cstdio>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "app/core.h"
#include "frontends/cli/options.h"
#include "frontends/keys.h"
#include "frontends/output/wav.h"
#include "frontends/sound.h"

namespace korva {

struct Show;

struct FrameOutputs {
    // Checksum lines, then the console's bytes. Its owner gives it a large
    // buffer, so that a checksum line costs no system call.
    std::FILE* out = nullptr;
    bool checksums = false;
    std::string record_dir;
    std::string png_path;  // reused for every frame
    WavWriter wav;
    bool want_samples = false;  // for the WAV file or a sound device
    SoundGenerator sound;
    std::vector<int16_t> samples;  // the samples of the last frame (or of the exit)
    std::size_t sample_count = 0;
    std::string keys_path;  // --save-keys: written when the run ends
};

// Creates the directory (and its parents) if need be and checks that a file
// can be written into it; `role` names it in the one-line reason ("record").
bool prepare_output_dir(const std::string& dir, std::string_view role, std::string& error);

// Prepares what the options ask for: creates the record directory and
// checks that it can be written, creates the WAV file. `sound_device` asks
// for samples even without --wav. On failure returns false with a one-line
// reason (nothing has been started yet).
bool open_frame_outputs(FrameOutputs& outputs, const Options& options, std::FILE* out,
                        bool sound_device, std::string& error);

// The checksum line, the PNG file and the sound samples of the frame the
// show was just stepped to, in that order; the samples are in
// `outputs.samples[0 .. sample_count)`. A file that cannot be written gives
// false and a one-line reason: the run should end.
bool write_frame_outputs(FrameOutputs& outputs, Show& show, std::string& error);

// The same for a frame whose sound the caller made (a player that keeps
// its own sound generator): `samples` go to the WAV file.
bool write_frame_outputs(FrameOutputs& outputs, const FrameView& frame,
                         std::span<const int16_t> samples, std::string& error);

// A frame before the outputs begin (--from): its sound is made, so that
// the sound that follows is exactly that of a whole run, but nothing is
// written.
void skip_frame_outputs(FrameOutputs& outputs, Show& show);

// The end of a run that left with `status`, for any reason: the last
// samples (up to the exit) and the WAV header, the key file of `keys`
// (with --save-keys), the buffered text, then `console`, the bytes the
// show printed. Returns the process exit status (1 if an output could not
// be written).
int finish_frame_outputs(FrameOutputs& outputs, Show& show, int status, std::string_view console,
                         const KeyLog& keys = {});

// The same with the last samples made by the caller.
int finish_frame_outputs(FrameOutputs& outputs, std::span<const int16_t> last_samples, int status,
                         std::string_view console, const KeyLog& keys);

}  // namespace korva
