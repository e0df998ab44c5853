#include "frontends/window/window.h"

#include <SDL.h>

#include <chrono>
#include <cstdio>
#include <memory>
#include <span>
#include <string>
#include <thread>

#include "app/core.h"
#include "app/exits.h"
#include "frontends/keys.h"
#include "frontends/output/frame_outputs.h"
#include "frontends/pacing.h"
#include "frontends/window/audio.h"
#include "frontends/window/captures.h"
#include "frontends/window/input.h"
#include "frontends/window/view.h"

namespace korva {

namespace {

constexpr const char* kWindowTitle = "KORVA DEMO V0.1";
constexpr uint8_t kEsc = 0x1B;

int64_t wall_now() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

void sleep_until_wall(int64_t deadline) {
    const int64_t now = wall_now();
    if (deadline <= now) return;
    std::this_thread::sleep_for(std::chrono::nanoseconds(deadline - now));
}

struct Session {
    View view;
    SoundDevice sound;
    bool sound_opened = false;
    InputState input;
    bool escape_pending = false;  // the window was closed: ESC still to enter
    Pacer pacer;
    Captures captures;
    std::string title = kWindowTitle;  // as last set
};

// The title says when a video records and when a capture was saved.
void update_title(Session& s) {
    std::string title = capture_title(s.captures, kWindowTitle, wall_now());
    if (title != s.title) {
        set_title(s.view, title);
        s.title = std::move(title);
    }
}

void apply_command(Session& s, PlayerCommand command) {
    switch (command) {
        case PlayerCommand::kFullscreen:
            toggle_fullscreen(s.view);
            break;
        default:
            break;
    }
}

// Everything the window reported since the last frame: keys typed enter the
// show's buffer now, at the start of the frame the show goes on from.
void handle_events(Session& s, Show& show) {
    SDL_Event e;
    while (SDL_PollEvent(&e)) {
        const InputAction a = translate_event(s.input, e);
        if (a.close) s.escape_pending = true;
        if (a.resized) s.view.redraw = true;
        if (a.exposed) s.view.repush = true;
        apply_command(s, a.command);
        capture_command(s.captures, a.command, current_frame(show), wall_now());
        enter_key_bytes(show, a.key);
        for (const char c : a.text) type_key(show, static_cast<uint8_t>(c));
    }
}

}  // namespace

int run_window(const Options& options) {
    Session s;
    std::string error;
    if (!open_view(s.view, options, kWindowTitle, error)) {
        std::fprintf(stderr,
                     "%s: no display available (%s); to record the frames without one, use "
                     "--headless --record DIR\n",
                     kProgramName, error.c_str());
        SDL_Quit();
        return kExitFailure;
    }
    FrameOutputs outputs;
    // Samples are made even when muted: a video may be recorded at any time.
    if (!open_frame_outputs(outputs, options, stdout, true, error) ||
        !open_captures(s.captures, options, error)) {
        close_view(s.view);
        SDL_Quit();
        std::fprintf(stderr, "%s: %s\n", kProgramName, error.c_str());
        return kExitFailure;
    }

    auto show = std::make_unique<Show>(options.memory_kib);
    record_speaker(*show, outputs.want_samples);
    KeyFeed keys = make_key_feed(options.typed);
    const uint64_t stop = options.frames.value_or(0);
    // The sound device is opened once the first frame is on screen: it can
    // take a while, and the show makes no sound that early.
    s.sound_opened = options.mute;

    int status = 0;
    std::string_view console;
    for (;;) {
        const Step step = step_frame(*show);
        if (step.kind == StepKind::kExit) {
            status = step.status;
            console = step.console;
            break;
        }
        if (!write_frame_outputs(outputs, *show, error)) {
            std::fprintf(stderr, "%s: %s\n", kProgramName, error.c_str());
            status = kExitFailure;
            break;
        }
        queue_sound(s.sound, outputs.samples.data(), outputs.sample_count);
        capture_frame(s.captures, current_frame(*show),
                      std::span(outputs.samples).first(outputs.sample_count));
        const PaceStep pace = pace_frame(s.pacer, step.frame, wall_now());
        if (pace.restarted) clear_sound(s.sound);
        sleep_until_wall(pace.wake_at);
        if (pace.present) {
            const FrameView frame = current_frame(*show);
            present(s.view, frame.visible, frame.dac);
        }
        if (!s.sound_opened) {
            s.sound = open_sound_device();
            s.sound_opened = true;
        }
        handle_events(s, *show);
        poll_captures(s.captures, wall_now());
        update_title(s);
        feed_keys(keys, *show, step.frame);
        if (s.escape_pending && type_key(*show, kEsc)) s.escape_pending = false;
        if (stop != 0 && step.frame >= stop) break;
    }
    // The switch back to text mode: the window goes before the console's
    // bytes are printed.
    close_sound_device(s.sound);
    close_view(s.view);
    SDL_Quit();
    status = finish_frame_outputs(outputs, *show, status, console);
    // The sound up to the exit ends a recording; every capture is finished.
    if (!finish_captures(s.captures, std::span(outputs.samples).first(outputs.sample_count))) {
        status = kExitFailure;
    }
    return status;
}

}  // namespace korva
