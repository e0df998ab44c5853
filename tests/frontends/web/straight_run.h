// A run of the show straight through, as the headless runner makes it:
// step, then that frame's scripted keys. What the web player shows must
// equal it frame for frame.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <memory>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "app/core.h"
#include "frontends/checksum.h"
#include "frontends/keys.h"
#include "frontends/sound.h"
#include "frontends/web/player.h"

namespace korva::testing {

struct StraightRunOutput {
    std::vector<std::string> lines;  // "n crc" of the frames asked for, in order
    std::vector<int16_t> samples;    // all the sound up to the last frame
    bool exited = false;
    uint64_t last_frame = 0;
};

// The entries of a key file's text; the test fails on a bad one.
inline std::vector<TypedText> keys_of(std::string_view text) {
    std::string error;
    auto typed = parse_key_lines(text, error);
    EXPECT_TRUE(typed.has_value()) << error;
    return typed.value_or(std::vector<TypedText>{});
}

inline std::string straight_line(uint64_t n, uint32_t crc) {
    char buffer[40];
    std::snprintf(buffer, sizeof buffer, "%llu %08x", static_cast<unsigned long long>(n), crc);
    return buffer;
}

inline StraightRunOutput run_straight(const std::vector<TypedText>& typed, uint64_t last,
                                      const std::set<uint64_t>& wanted, bool sound = false) {
    StraightRunOutput out;
    auto show = std::make_unique<Show>();
    record_speaker(*show, sound);
    KeyFeed feed = make_key_feed(typed);
    SoundGenerator generator;
    std::vector<int16_t> buffer(kMaxSamplesPerFrame);
    for (;;) {
        const Step step = step_frame(*show);
        if (sound) {
            const std::size_t n = render_show_sound(generator, *show, buffer);
            out.samples.insert(out.samples.end(), buffer.begin(), buffer.begin() + n);
        }
        if (step.kind == StepKind::kExit) {
            out.exited = true;
            return out;
        }
        out.last_frame = step.frame;
        if (wanted.count(step.frame) != 0) {
            const FrameView f = current_frame(*show);
            out.lines.push_back(straight_line(step.frame, frame_checksum(f.visible, f.dac)));
        }
        feed_keys(feed, *show, step.frame);
        if (step.frame >= last) return out;
    }
}

}  // namespace korva::testing
