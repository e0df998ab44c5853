/*
 * Steps the show frame by frame without a window, feeding it the typed keys and passing each frame
 * to the outputs. The outputs are opened before the show is made, and every way out of the loop
 * leads to finish_frame_outputs, which gets the run's end and the key log.
 */
#include "frontends/cli/headless.h"

#include <memory>
#include <string>

#include "app/core.h"
#include "app/exits.h"
#include "frontends/keys.h"
#include "frontends/output/frame_outputs.h"

namespace korva {

int run_headless(const Options& options, std::FILE* out, StopRequest stop) {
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
    const uint64_t last = options.frames.value_or(0);

    RunEnd end;
    for (;;) {
        const Step step = step_frame(*show);
        if (step.kind == StepKind::kExit) {
            end = show_exit_end(step.status, step.console);
            break;
        }
        if (step.frame < options.from) {
            // Frames before `from` are still stepped and still get their keys, so the show reaches
            // `from` with the same input as a whole run.
            skip_frame_outputs(outputs, *show);
        } else if (!write_frame_outputs(outputs, *show, error)) {
            end = failed_end(std::move(error));
            break;
        }
        entered.clear();
        feed_keys(keys, *show, step.frame, &entered);
        log_keys(log, step.frame, entered);
        if (last != 0 && step.frame >= last) break;
        if (const int signal = stop_requested(stop); signal != 0) {
            end = signal_end(signal);
            break;
        }
    }
    return finish_frame_outputs(outputs, *show, end, log);
}

}  // namespace korva
