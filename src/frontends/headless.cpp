/*
 * Runs the show with no window. The outputs open first, so a bad path fails before the show is
 * created; then each finished frame is written, gets its keys typed and is tested against the stop
 * condition.
 */
#include "frontends/headless.h"

#include <memory>
#include <string>

#include "app/show.h"
#include "frontends/frame_outputs.h"

namespace korva {

int run_headless(const Options& options, std::FILE* out) {
    FrameOutputs outputs;
    std::string error;
    if (!open_frame_outputs(outputs, options, out, false, error)) {
        std::fprintf(stderr, "%s: %s\n", kProgramName, error.c_str());
        return kExitFailure;
    }
    auto show = std::make_unique<Show>(options.memory_kib);
    show->pc.record_speaker = outputs.want_samples;
    show->pc.on_frame = [&outputs](Pc& pc, uint64_t frame) {
        produce_frame_outputs(outputs, pc, frame);
        type_frame_keys(outputs, pc, frame);
        // Thrown after the frame's outputs, so the frame that meets the stop condition is still
        // written.
        if (stop_reached(outputs, frame)) throw ProgramExit{0};
    };
    const int status = run_until_exit(*show);
    return finish_frame_outputs(outputs, show->pc, status);
}

}  // namespace korva
