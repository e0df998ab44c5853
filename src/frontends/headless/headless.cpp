#include "frontends/headless/headless.h"

#include <chrono>
#include <memory>
#include <span>
#include <string>

#include "core/app/core.h"
#include "core/app/exits.h"
#include "frontends/headless/progress.h"
#include "outputs/frame_outputs.h"
#include "outputs/video/video_writer.h"
#include "player/keys.h"

namespace korva {

namespace {

int64_t steady_now() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// The --video file: started before the show, its encoders open.
bool start_video(const Settings& options, std::unique_ptr<VideoWriter>& video, std::string& error) {
    if (options.video_path.empty()) return true;
    const VideoFormat format = video_format_of_path(options.video_path).value_or(VideoFormat::kMp4);
    video = VideoWriter::start(
        {options.video_path, format, video_picture_size(format, options.video_size), false}, error);
    return video != nullptr && video->ready(error);
}

std::span<const int16_t> frame_samples(const FrameOutputs& outputs) {
    return std::span(outputs.samples).first(outputs.sample_count);
}

}  // namespace

int run_headless(const Settings& options, std::FILE* out, StopRequest stop) {
    FrameOutputs outputs;
    outputs.write_ahead = more_than_one_core();
    std::string error;
    if (!open_frame_outputs(outputs, options, out, !options.video_path.empty(), error)) {
        std::fprintf(stderr, "%s: %s\n", kProgramName, error.c_str());
        return kExitFailure;
    }
    std::unique_ptr<VideoWriter> video;
    if (!start_video(options, video, error)) {
        std::fprintf(stderr, "%s: %s\n", kProgramName, error.c_str());
        return kExitFailure;
    }
    auto show = std::make_unique<Show>(options.memory_kib);
    record_speaker(*show, outputs.want_samples);
    KeyFeed keys = make_key_feed(options.typed);
    KeyLog log;
    std::string entered;
    const uint64_t last = options.frames.value_or(0);
    Progress progress = make_progress(options, stderr);

    RunEnd end;
    bool video_failed = false;
    for (;;) {
        const Step step = step_frame(*show);
        if (step.kind == StepKind::kExit) {
            end = show_exit_end(step.status, step.console);
            break;
        }
        if (step.frame < options.from) {
            skip_frame_outputs(outputs, *show);
        } else if (!write_frame_outputs(outputs, *show, error)) {
            end = failed_end(std::move(error));
            break;
        } else if (video) {
            const FrameView frame = current_frame(*show);
            if (video->add_frame(frame.visible, frame.dac, frame_samples(outputs)) !=
                VideoAdd::kQueued) {
                video_failed = true;
                break;
            }
        }
        entered.clear();
        feed_keys(keys, *show, step.frame, &entered);
        log_keys(log, step.frame, entered);
        progress_frame(progress, step.frame, steady_now());
        if (last != 0 && step.frame >= last) break;
        if (const int signal = stop_requested(stop); signal != 0) {
            end = signal_end(signal);
            break;
        }
    }
    progress_end(progress);
    // The sound from the last frame up to the show's exit, if it exited.
    std::span<const int16_t> exit_samples;
    if (end.kind == RunEndKind::kShowExit && outputs.want_samples) {
        outputs.sample_count = render_show_sound(outputs.sound, *show, outputs.samples);
        exit_samples = frame_samples(outputs);
    }
    int status = finish_frame_outputs(outputs, exit_samples, end, log);
    if (video) {
        // That sound too, then the container is finalised.
        if (!video_failed) video->add_samples(exit_samples);
        if (!video->wait(error)) {
            std::fprintf(stderr, "%s: %s\n", kProgramName, error.c_str());
            status = kExitFailure;
        }
    }
    return status;
}

}  // namespace korva
