#include "frontends/window/window.h"

#include <SDL.h>

#include <chrono>
#include <cstdio>
#include <memory>
#include <span>
#include <string>
#include <thread>
#include <utility>

#include "core/app/core.h"
#include "core/app/exits.h"
#include "frontends/window/audio.h"
#include "frontends/window/captures.h"
#include "frontends/window/input.h"
#include "frontends/window/player.h"
#include "frontends/window/view.h"
#include "outputs/frame_outputs.h"
#include "player/key_table.h"
#include "player/keys.h"
#include "player/pacing.h"

namespace korva {

namespace {

constexpr const char* kWindowTitle = "KORVA DEMO V0.1";
// After a seek while playing, the title shows where it went for this long.
constexpr int64_t kPositionTitleNs = 2'000'000'000;
// While paused, how long to wait for an event before looking again.
constexpr int kPausedWaitMs = 50;
// While the position is held, how long between two landings.
constexpr int kHeldWaitMs = 12;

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
    Pacer pacer;
    FrameOutputs outputs;
    PlayerState player;
    PointerState pointer;
    std::string title;           // as the window has it
    int64_t position_until = 0;  // the title shows the frame until then
    Captures captures;
};

Show& shown(Session& s) {
    return *s.player.timeline.show;
}

void show_frame(Session& s) {
    const FrameView frame = current_frame(shown(s));
    present(s.view, frame.visible, frame.dac, s.player.help);
}

void update_title(Session& s) {
    const int64_t now = wall_now();
    const bool recording = s.outputs.video && !s.outputs.video_failed;
    std::string title =
        capture_title(s.captures, player_title(s.player, kWindowTitle, now < s.position_until, now),
                      recording, now);
    if (title == s.title) return;
    set_title(s.view, title);
    s.title = std::move(title);
}

// The commands that act on the window rather than on the player.
void apply_command(Session& s, PlayerCommand command) {
    switch (command) {
        case PlayerCommand::kFullscreen:
            toggle_fullscreen(s.view);
            break;
        case PlayerCommand::kIntegerScale:
            toggle_integer_scale(s.view);
            break;
        default:
            break;
    }
}

// Everything the window reported since the last frame: keys typed enter the
// show's buffer now, at the start of the frame the show goes on from; a
// seek or a step shows the frame it lands on at once. A window destroyed
// from outside counts as closed. False, with the reason in `error`, when an
// output could not be written.
bool handle_events(Session& s, std::string& error) {
    SDL_Event e;
    while (SDL_PollEvent(&e)) {
        InputAction a = translate_event(s.input, e);
        if (x11_window_destroyed(s.view.x11, e)) a.close = true;
        if (a.resized) s.view.redraw = true;
        if (a.exposed) s.view.repush = true;
        apply_command(s, a.command);
        if (a.command == PlayerCommand::kVideo && s.outputs.video && !s.outputs.video_failed) {
            // F10 ends the --video recording first; the next one records anew.
            stop_recording(s.captures, take_video_output(s.outputs));
        } else {
            capture_command(s.captures, a.command, current_frame(shown(s)), wall_now());
        }
        const int64_t now = wall_now();
        PlayerUpdate u = apply_input(s.player, a, now);
        merge_update(u, apply_pointer(s.player, s.pointer, a, seek_bar_geometry(s.view.rect),
                                      seek_bar_shown(s.player, s.pointer.moved_ns, now), now));
        if (u.resync) {
            clear_sound(s.sound);
            s.pacer = Pacer{};  // the next frame played is due at once
        }
        if (u.position && !s.player.paused) s.position_until = wall_now() + kPositionTitleNs;
        if (u.landed && !write_shown_frame_outputs(s.outputs, current_frame(shown(s)), error)) {
            return false;
        }
        if (u.landed || u.redraw) show_frame(s);
        if (u.title) update_title(s);
    }
    return true;
}

// While F7 or F8 is held (or the seek bar is): the frame that is due now,
// landed on exactly, in silence.
bool hold_position(Session& s, std::string& error) {
    const PlayerUpdate u = wind(s.player, wall_now());
    if (u.landed) {
        if (!write_shown_frame_outputs(s.outputs, current_frame(shown(s)), error)) return false;
        show_frame(s);
    }
    // About a frame of the display's: events come meanwhile.
    SDL_WaitEventTimeout(nullptr, kHeldWaitMs);
    update_title(s);
    return true;
}

}  // namespace

int run_window(const Settings& options, StopRequest stop) {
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
    s.title = kWindowTitle;
    if (!open_frame_outputs(s.outputs, options, stdout, true, error) ||
        !open_captures(s.captures, options, error)) {
        close_view(s.view);
        SDL_Quit();
        std::fprintf(stderr, "%s: %s\n", kProgramName, error.c_str());
        return kExitFailure;
    }
    if (s.outputs.video && !options.quiet) {
        std::fprintf(stderr, "%s: recording %s\n", kProgramName, options.video_path.c_str());
    }

    // One line on the terminal that says how to steer and end it; stdout
    // stays for what the show prints and the checksum lines.
    std::fprintf(stderr, "%s: %.*s\n", kProgramName, static_cast<int>(start_line().size()),
                 start_line().data());

    TimelineSettings settings;
    settings.memory_kib = options.memory_kib;
    settings.scripted = options.typed;
    settings.sound = true;  // even when muted: a video may be recorded at any time
    settings.checks = !options.save_keys_path.empty();
    s.player = make_player(std::move(settings));
    Timeline& timeline = s.player.timeline;
    // The frames before --from run unshown and silent; the window opens on it.
    if (options.from > 1) seek_to(timeline, options.from - 1);
    const uint64_t last = options.frames.value_or(0);
    // The sound device is opened once the first frame is on screen: it can
    // take a while, and the show makes no sound that early.
    s.sound_opened = options.mute;

    s.captures.chapter_marks = make_chapter_marks(s.player.chapters);

    RunEnd end;
    std::span<const int16_t> last_samples;
    for (;;) {
        if (position_held(s.player)) {
            if (!hold_position(s, error)) {
                end = failed_end(std::move(error));
                break;
            }
        } else if (!s.player.paused) {
            const Step step = play_frame(timeline);
            const std::span<const int16_t> samples(timeline.samples.data(), timeline.sample_count);
            if (step.kind == StepKind::kExit) {
                end = show_exit_end(step.status, step.console);
                last_samples = samples;
                break;
            }
            if (!write_frame_outputs(s.outputs, current_frame(shown(s)), samples, error)) {
                end = failed_end(std::move(error));
                break;
            }
            // Off the show's own speed the window is silent; recordings
            // keep every frame with its sound.
            if (s.player.speed == 0) queue_sound(s.sound, samples.data(), samples.size());
            capture_frame(s.captures, current_frame(shown(s)), samples);
            const PaceStep pace = pace_frame(s.pacer, step.frame, wall_now(), s.player.speed);
            if (pace.restarted) clear_sound(s.sound);
            sleep_until_wall(pace.wake_at);
            if (pace.present) show_frame(s);
            if (!s.sound_opened) {
                s.sound = open_sound_device(options.volume);
                s.sound_opened = true;
            }
        } else {
            SDL_WaitEventTimeout(nullptr, kPausedWaitMs);
            if (s.view.redraw || s.view.repush) show_frame(s);
        }
        if (!handle_events(s, error)) {
            end = failed_end(std::move(error));
            break;
        }
        if (s.view.x11.display_lost) {
            end = failed_end("lost the connection to the display; stopped after frame " +
                             std::to_string(timeline_frame(timeline)));
            break;
        }
        enter_pending_escape(s.player);
        poll_captures(s.captures, wall_now());
        update_title(s);
        if (last != 0 && timeline_frame(timeline) >= last) break;
        if (const int signal = stop_requested(stop); signal != 0) {
            end = signal_end(signal);
            break;
        }
    }
    // Recordings still being written no longer give way to the show, and
    // get a bounded time to finish: the program ends, whatever the load.
    const auto deadline =
        std::chrono::steady_clock::now() + std::chrono::milliseconds(kVideoFinishLimitMs);
    hurry_captures(s.captures);
    if (s.outputs.video) s.outputs.video->hurry();
    s.outputs.video_deadline = deadline;
    // The switch back to text mode: the window goes before the console's
    // bytes are printed.
    close_sound_device(s.sound);
    if (close_view(s.view)) SDL_Quit();
    // The sound up to the exit ends a recording; every capture is finished.
    const bool captured = finish_captures(s.captures, last_samples, deadline);
    const int status = finish_frame_outputs(s.outputs, last_samples, end, key_log(timeline),
                                            take_header(timeline));
    return captured ? status : kExitFailure;
}

}  // namespace korva
