// Runs the whole show in-process for a number of frames, with keys typed at
// chosen frames and a look at the show's state at every frame.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <string>

#include "core/app/core.h"

namespace korva::testing {

inline constexpr int kStopped = 1000;  // the status of a run stopped by the test

struct ShowRun {
    std::unique_ptr<Show> show = std::make_unique<Show>();
    std::map<uint64_t, std::string> keys;  // typed when the frame begins
    // Called for every frame n, after its picture is complete and before
    // that frame's keys are typed.
    std::function<void(Show&, uint64_t)> look;

    // Steps until frame `last` has been produced (or the show ends first);
    // returns the exit status, kStopped for the test's own stop.
    int run(uint64_t last) {
        for (;;) {
            const Step step = step_frame(*show);
            if (step.kind == StepKind::kExit) return step.status;
            if (look) look(*show, step.frame);
            if (auto it = keys.find(step.frame); it != keys.end()) {
                for (const char c : it->second) type_key(*show, static_cast<uint8_t>(c));
            }
            if (step.frame == last) return kStopped;
        }
    }
};

}  // namespace korva::testing
