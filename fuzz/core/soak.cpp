// A long run of the show with random keys (the steering keys mostly, any
// byte now and then, ESC rarely, after which the show starts again),
// every frame checked against the model's limits.
//
//   korva_soak [FRAMES [SEED]]     (100,000 frames, seed 1 by default)
#include <cinttypes>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <string_view>

#include "core/app/core.h"
#include "core/app/show.h"
#include "show_limits.h"

namespace {

// xorshift64*: a fixed sequence for a seed.
uint64_t next_random(uint64_t& state) {
    state ^= state >> 12;
    state ^= state << 25;
    state ^= state >> 27;
    return state * 0x2545F4914F6CDD1Dull;
}

}  // namespace

int main(int argc, char** argv) {
    using namespace korva;
    const uint64_t frames = argc > 1 ? std::strtoull(argv[1], nullptr, 10) : 100'000;
    uint64_t state = argc > 2 ? std::strtoull(argv[2], nullptr, 10) : 1;
    if (state == 0) state = 1;
    constexpr std::string_view kSteering = "123456789*/+-";

    auto show = std::make_unique<Show>();
    fuzz::LimitWatch watch;
    uint64_t shows = 1, typed = 0;
    for (uint64_t done = 0; done < frames; ++done) {
        const uint64_t r = next_random(state);
        if (r % 4 == 0 && key_room(*show) != 0) {
            uint8_t key = static_cast<uint8_t>(kSteering[(r >> 8) % kSteering.size()]);
            if ((r >> 16) % 50 == 0) key = static_cast<uint8_t>(r >> 24);  // any byte
            if ((r >> 32) % 20000 == 0) key = 0x1B;                        // ESC
            type_key(*show, key);
            ++typed;
        }
        const Step step = step_frame(*show);
        if (step.kind == StepKind::kExit) {
            if (step.status != 0 || step.console != std::string_view("Have Fun - Korva!\n\r")) {
                std::fprintf(stderr, "soak: the show ended without its farewell\n");
                return 1;
            }
            show = std::make_unique<Show>();
            watch = {};
            ++shows;
            continue;
        }
        if (const std::string wrong = fuzz::check_frame(watch, *show); !wrong.empty()) {
            std::fprintf(stderr, "soak: frame %" PRIu64 " of show %" PRIu64 ": %s\n", step.frame,
                         shows, wrong.c_str());
            return 1;
        }
    }
    std::printf("soak: %" PRIu64 " frames in %" PRIu64 " shows, %" PRIu64
                " keys typed, limits held\n",
                frames, shows, typed);
    return 0;
}
