/*
 * Plays the timeline frame by frame as fast as it will go, optionally checking each frame against
 * a recorded take before writing it. The loop is left by the show's exit, a failed check, a failed
 * write, the frame limit or a stop request, and `end` records which. All of these paths then meet
 * at the same finishing call, so the outputs are closed in one place whatever ended the run.
 */
#include "frontends/headless/headless.h"

#include <chrono>
#include <span>
#include <string>
#include <vector>

#include "core/app/core.h"
#include "core/app/exits.h"
#include "frontends/headless/progress.h"
#include "outputs/frame_outputs.h"
#include "player/checksum.h"
#include "player/timeline.h"

namespace korva {

namespace {

int64_t steady_now() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

}  // namespace

int run_headless(const Settings& options, std::FILE* out, StopRequest stop) {
    FrameOutputs outputs;
    std::string error;
    if (!open_frame_outputs(outputs, options, out, false, error)) {
        std::fprintf(stderr, "%s: %s\n", kProgramName, error.c_str());
        return kExitFailure;
    }
    // The player's timeline, as in the window, without snapshots: it never
    // seeks.
    TimelineSettings settings;
    settings.memory_kib = options.memory_kib;
    settings.scripted = options.typed;
    settings.sound = frame_outputs_want_samples(outputs);
    settings.snapshots = false;
    settings.checks = !options.save_keys_path.empty();
    Timeline timeline = make_timeline(std::move(settings));
    // Zero stands for no limit, and the frame test at the bottom of the loop skips it.
    const uint64_t last = options.frames.value_or(0);
    Progress progress = make_progress(options, stderr);

    const TakeHeader* verify = options.verify ? &*options.verify : nullptr;
    std::size_t next_check = 0;
    std::size_t checked = 0;

    // The frame limit is the one way out of the loop that doesn't assign this, so its initial
    // state has to mean kFrameLimit for the summary after the loop.
    RunEnd end;
    // Set only when the show exits and empty otherwise. It views the timeline's own buffer, so no
    // further frame may be played before the outputs are finished.
    std::span<const int16_t> exit_samples;
    for (;;) {
        const Step step = play_frame(timeline);
        const std::span<const int16_t> samples(timeline.samples.data(), timeline.sample_count);
        if (step.kind == StepKind::kExit) {
            end = show_exit_end(step.status, step.console);
            exit_samples = samples;
            if (verify != nullptr) {
                // The first check it did not get to.
                const uint64_t missed =
                    next_check < verify->checks.size() ? verify->checks[next_check].frame : last;
                // With checks at frames 70 and 140 and an exit after frame 100, next_check is 1
                // and the message names frame 140.
                end = failed_end(options.verify_path + ": frame " + std::to_string(missed) +
                                 " never came (the show ended after frame " +
                                 std::to_string(timeline_frame(timeline)) + ")");
            }
            break;
        }
        if (verify != nullptr) {
            // The take's checks of this frame, before its outputs: a run
            // that goes astray ends with the last frame that agreed.
            std::vector<TakeCheck> wanted;
            // The index moves only on an exact frame match, so the checks must be in ascending
            // frame order; one for a frame already past would hold up all those behind it.
            while (next_check < verify->checks.size() &&
                   verify->checks[next_check].frame == step.frame) {
                wanted.push_back(verify->checks[next_check++]);
            }
            // The take's closing check is kept outside the list, so it needs its own test.
            if (verify->end.frame == step.frame) wanted.push_back(verify->end);
            bool differs = false;
            for (const TakeCheck& w : wanted) {
                const FrameView f = current_frame(*timeline.show);
                const uint32_t got = frame_checksum(f.visible, f.dac);
                if (got != w.checksum) {
                    end = failed_end(options.verify_path + ": " + take_difference(w, got));
                    differs = true;
                    break;
                }
                ++checked;
            }
            if (differs) break;
        }
        // The frames before --from run with their keys and sound, unwritten.
        if (step.frame >= options.from &&
            !write_frame_outputs(outputs, current_frame(*timeline.show), samples, error)) {
            end = failed_end(std::move(error));
            break;
        }
        progress_frame(progress, step.frame, steady_now());
        // Tested before the stop request, so a signal that arrives during the last wanted frame
        // still counts as a completed run.
        if (last != 0 && step.frame >= last) break;
        if (const int signal = stop_requested(stop); signal != 0) {
            end = signal_end(signal);
            break;
        }
    }
    progress_end(progress);
    if (verify != nullptr && end.kind == RunEndKind::kFrameLimit && !options.quiet) {
        std::fprintf(stderr, "%s: %s: all %zu checks hold, up to frame %llu\n", kProgramName,
                     options.verify_path.c_str(), checked, static_cast<unsigned long long>(last));
    }
    return finish_frame_outputs(outputs, exit_samples, end, key_log(timeline),
                                take_header(timeline));
}

}  // namespace korva
