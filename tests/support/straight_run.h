// An uninterrupted run of the show with scripted keys, as the headless
// runner makes it: the reference that a seek must land on.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "core/app/core.h"
#include "player/checksum.h"
#include "player/keys.h"
#include "player/sound.h"

namespace korva::testing {

struct StraightRun {
    std::vector<uint32_t> checksums;            // [n]: frame n's; [0] unused
    std::vector<std::vector<int16_t>> samples;  // [n]: the sound of frame n
    KeyLog entered;                             // what entered the buffer, by frame
    uint64_t last = 0;                          // the last frame produced
    bool exited = false;
};

inline StraightRun straight_run(const KeyLog& keys, uint64_t frames, bool sound = false) {
    StraightRun r;
    r.checksums.push_back(0);
    r.samples.emplace_back();
    auto show = std::make_unique<Show>();
    record_speaker(*show, sound);
    SoundGenerator generator;
    std::vector<int16_t> buffer(kMaxSamplesPerFrame);
    KeyFeed feed = make_key_feed(keys);
    while (r.last < frames) {
        const Step step = step_frame(*show);
        if (step.kind == StepKind::kExit) {
            r.exited = true;
            break;
        }
        const FrameView f = current_frame(*show);
        r.checksums.push_back(frame_checksum(f.visible, f.dac));
        const std::size_t n = sound ? render_show_sound(generator, *show, buffer) : 0;
        r.samples.emplace_back(buffer.begin(), buffer.begin() + static_cast<std::ptrdiff_t>(n));
        std::string bytes;
        feed_keys(feed, *show, step.frame, &bytes);
        log_keys(r.entered, step.frame, bytes);
        r.last = step.frame;
    }
    return r;
}

inline uint32_t checksum_of(const Show& show) {
    const FrameView f = current_frame(show);
    return frame_checksum(f.visible, f.dac);
}

}  // namespace korva::testing
