// What a frontend may do with a show: step it to its next frame, look at
// that frame, type keys, take the speaker's changes, and see how it ended.
// Nothing here sleeps, reads a clock or calls back: the frontend decides
// when the next frame is made.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

#include "core/app/show.h"
#include "core/pc/pc.h"

namespace korva {

enum class StepKind : uint8_t { kFrame, kExit };

struct Step {
    StepKind kind = StepKind::kFrame;
    uint64_t frame = 0;        // kFrame: the frame now current
    int status = 0;            // kExit: the program's exit status
    std::string_view console;  // kExit: the bytes the show printed on its console
};

// Runs the show from where it stopped until its next frame has been
// produced (frame 1 on the first call), or until it exits.
Step step_frame(Show& show);

// Steps until frame `n` is current (or the show exits). With `n` not past
// the current frame it does nothing and reports the current one.
Step run_to_frame(Show& show, uint64_t n);

// The current frame: retrace n begins at `time_ns` and scans out `visible`
// (320 x 200 palette indices, row by row) in the colours of `dac` (256
// entries of 6-bit red, green, blue). Valid until the next step.
struct FrameView {
    uint64_t number = 0;  // 0 before the first step
    uint64_t time_ns = 0;
    const uint8_t* visible = nullptr;  // kDisplayBytes
    const uint8_t* dac = nullptr;      // kDacEntries * 3
};
FrameView current_frame(const Show& show);

// The console's key buffer: how many more characters fit, and typing one
// (false when it is full). A two-code key should be typed only when both fit.
std::size_t key_room(const Show& show);
bool type_key(Show& show, uint8_t code);

// Whether the speaker's changes are kept for take_speaker_edges (off by
// default; keeping them costs nothing the frames depend on).
void record_speaker(Show& show, bool on);

// The speaker's changes since the last take, up to sound_time(): oldest
// first, valid until the next step.
std::span<const SpeakerEdge> take_speaker_edges(Show& show);

// The emulated time that sound is complete up to: the current frame's start,
// or, once the show has exited, the moment it did.
uint64_t sound_time(const Show& show);

// The phase of the script whose work reached the current frame (StartUp
// before the first): where the viewer's chapters of the show begin.
ShowPhase frame_phase(const Show& show);

// Whether the display is in graphics mode (a window shows it).
bool graphics_mode(const Show& show);

}  // namespace korva
