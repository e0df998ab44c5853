// The show stepped with arbitrary key bytes, every frame checked against
// the model's limits (show_limits.h). An input starts from one of a few
// points of the show (its first byte picks which) and is read as:
//   0xFF b       types byte b, then steps one frame
//   0xC0..0xFE   steps 1..63 frames without typing
//   any other b  types b, then steps one frame
// ESC ends the show, which must then say its farewell.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "core/app/core.h"
#include "core/app/show.h"
#include "show_limits.h"

namespace {

using namespace korva;

// Frames at which inputs start: the beginning, just before the ball object
// appears, the end of its zoom-in, and later in the main loop.
constexpr uint64_t kStarts[] = {0, 1620, 1800, 2600};
// No input runs longer than this many frames.
constexpr uint64_t kMaxFramesPerInput = 4000;

struct Start {
    Show show;
    fuzz::LimitWatch watch;
};

const std::vector<Start>& starts() {
    static const std::vector<Start> made = [] {
        std::vector<Start> v;
        Start s;
        for (const uint64_t frame : kStarts) {
            while (current_frame(s.show).number < frame) {
                step_frame(s.show);
                fuzz::check_frame(s.watch, s.show);
            }
            v.push_back(s);
        }
        return v;
    }();
    return made;
}

[[noreturn]] void fail(const std::string& what, uint64_t frame) {
    std::fprintf(stderr, "frame %llu: %s\n", static_cast<unsigned long long>(frame), what.c_str());
    std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    starts();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    const std::vector<Start>& all = starts();
    Start run = all[data[0] % all.size()];
    uint64_t frames = 0;
    for (std::size_t i = 1; i < size && frames < kMaxFramesPerInput; ++i) {
        uint64_t steps = 1;
        int key = data[i];
        if (data[i] == 0xFF) {
            key = i + 1 < size ? data[++i] : -1;
        } else if (data[i] >= 0xC0) {
            steps = data[i] - 0xBF;
            key = -1;
        }
        if (key >= 0 && key_room(run.show) != 0) type_key(run.show, static_cast<uint8_t>(key));
        for (uint64_t s = 0; s < steps; ++s, ++frames) {
            const Step step = step_frame(run.show);
            if (step.kind == StepKind::kExit) {
                if (step.status != 0 || step.console != std::string_view("Have Fun - Korva!\n\r")) {
                    fail("the show ended without its farewell", step.frame);
                }
                return 0;
            }
            if (std::string wrong = fuzz::check_frame(run.watch, run.show); !wrong.empty()) {
                fail(wrong, step.frame);
            }
        }
    }
    return 0;
}
