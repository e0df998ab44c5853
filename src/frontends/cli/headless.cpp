#include "frontends/cli/headless.h"

#include <memory>
#include <string>

#include "app/core.h"
#include "app/exits.h"
#include "frontends/keys.h"
#include "frontends/output/frame_outputs.h"

namespace korva {

int run_headless(const Options& options, std::FILE* out) {
    FrameOutputs outputs;
    std::string error;
    if (!open_frame_outputs(outputs, options, out, false, error)) {
        std::fprintf(stderr, "%s: %s\n", kProgramName, error.c_str());
        return kExitFailure;
    }
    auto show = std::make_unique<Show>(options.memory_kib);
    record_speaker(*show, outputs.want_samples);
    KeyFeed keys = make_key_feed(options.typed);
    KeyLog log;
    std::string entered;
    const uint64_t stop = options.frames.value_or(0);

    int status = 0;
    std::string_view console;
    for (;;) {
        const Step step = step_frame(*show);
        if (step.kind == StepKind::kExit) {
            status = step.status;
            console = step.console;
            break;
        }
        if (step.frame < options.from) {
            skip_frame_outputs(outputs, *show);
        } else if (!write_frame_outputs(outputs, *show, error)) {
            std::fprintf(stderr, "%s: %s\n", kProgramName, error.c_str());
            status = kExitFailure;
            break;
        }
        entered.clear();
        feed_keys(keys, *show, step.frame, &entered);
        log_keys(log, step.frame, entered);
        if (stop != 0 && step.frame >= stop) break;
    }
    return finish_frame_outputs(outputs, *show, status, console, log);
}

}  // namespace korva
