// What a run produces from its frames besides the picture on screen: the
// checksum lines, the recorded PNG files, the sound samples (for the WAV
// file and the sound device), the keys typed from the command line, and
// the stop after --frames. Shared by the headless runner and the window.
#pragma once

#include <cstdint>
#include <cstdio>
#include <span>
#include <string>
#include <vector>

#include "frontends/options.h"
#include "frontends/sound.h"
#include "frontends/wav.h"
#include "pc/pc.h"

namespace korva {

// Text for standard output, gathered in a large buffer so that a checksum
// line costs no system call.
struct TextSink {
    std::FILE* file = nullptr;
    std::vector<char> buffer;
    std::size_t used = 0;
};

void sink_write(TextSink& sink, const char* bytes, std::size_t count);
void sink_flush(TextSink& sink);

struct FrameOutputs {
    bool checksums = false;
    std::string record_dir;
    std::string png_path;  // reused for every frame
    WavWriter wav;
    bool want_samples = false;  // for the WAV file or a sound device
    SoundGenerator sound;
    std::vector<int16_t> samples;  // this frame's samples
    std::size_t sample_count = 0;
    std::vector<TypedText> typed;  // ordered by frame, command-line order kept
    std::size_t next_typed = 0;
    uint64_t stop_frame = 0;  // 0: no --frames
    TextSink out;
};

// Prepares what the options ask for: creates the record directory and
// checks that it can be written, creates the WAV file. `sound_device` asks
// for samples even without --wav. On failure returns false with a one-line
// reason (nothing has been started yet).
bool open_frame_outputs(FrameOutputs& outputs, const Options& options, std::FILE* out,
                        bool sound_device, std::string& error);

// The checksum line, the PNG file and the sound samples of frame n, in that
// order; the samples are in `outputs.samples[0 .. sample_count)`. A file
// that cannot be written ends the run: one line on standard error, then
// ProgramExit{1}.
void produce_frame_outputs(FrameOutputs& outputs, Pc& pc, uint64_t frame);

// The bytes typed from the command line for frame n enter the keyboard
// buffer in order; those that find it full are dropped.
void type_frame_keys(FrameOutputs& outputs, Pc& pc, uint64_t frame);

inline bool stop_reached(const FrameOutputs& outputs, uint64_t frame) {
    return outputs.stop_frame != 0 && frame >= outputs.stop_frame;
}

// The end of a run that left with `status`: the last samples and the WAV
// header, the buffered text, then the console's bytes as they stand.
// Returns the process exit status (1 if the WAV file could not be written).
int finish_frame_outputs(FrameOutputs& outputs, Pc& pc, int status);

}  // namespace korva
