// The steered show every benchmark here measures: the key script of the
// 20,000-frame run (23 balls, spin changes and zoom keys in the main loop)
// and a snapshot of it in the ball phase.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "core/app/core.h"
#include "player/keys.h"

namespace korva::bench {

inline std::vector<TypedText> steered_keys() {
    return {{1700, "*9"}, {1900, "++++"}, {2600, "44"}, {4000, "--"},
            {6000, "3"},  {9000, "++"},   {12000, "7"}, {15000, "---"}};
}

// The show and its key feed right after frame `frame` was produced.
struct SteeredShow {
    std::unique_ptr<Show> show = std::make_unique<Show>();
    KeyFeed keys = make_key_feed(steered_keys());
};

inline SteeredShow steered_show_at(uint64_t frame) {
    SteeredShow s;
    for (uint64_t n = 0; n < frame; ++n) {
        const Step step = step_frame(*s.show);
        if (step.kind == StepKind::kExit) break;
        feed_keys(s.keys, *s.show, step.frame);
    }
    return s;
}

inline SteeredShow copy_of(const SteeredShow& s) {
    return {std::make_unique<Show>(*s.show), s.keys};
}

// Steps one frame and types what is due; false when the show exited.
inline bool step_steered(SteeredShow& s) {
    const Step step = step_frame(*s.show);
    if (step.kind == StepKind::kExit) return false;
    feed_keys(s.keys, *s.show, step.frame);
    return true;
}

}  // namespace korva::bench
