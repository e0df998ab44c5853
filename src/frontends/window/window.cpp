#include "frontends/window/window.h"

#include <SDL.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <thread>
#include <utility>

#include "core/app/core.h"
#include "core/app/exits.h"
#include "frontends/window/audio.h"
#include "frontends/window/captures.h"
#include "frontends/window/gl_presenter.h"
#include "frontends/window/input.h"
#include "frontends/window/player.h"
#include "frontends/window/view.h"
#include "outputs/frame_outputs.h"
#include "outputs/present_log.h"
#include "player/key_table.h"
#include "player/keys.h"
#include "player/osd.h"
#include "player/pacing.h"
#include "player/refresh_pacing.h"

namespace korva {

namespace {

constexpr const char* kWindowTitle = "KORVA DEMO V0.1";
// After a seek while playing, the title shows where it went for this long.
constexpr int64_t kPositionTitleNs = 2'000'000'000;
// While paused, how long to wait for an event before looking again.
constexpr int kPausedWaitMs = 50;
// While the position is held, how long between two landings.
constexpr int kHeldWaitMs = 12;
// Swaps with vsync that must come at the display's refresh before it is
// trusted to pace the show (the refresh clock needs kRegularRefreshes of
// them to know the period); where they do not, the clock paces it.
constexpr uint32_t kVsyncProbeSwaps = kRegularRefreshes + 16;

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
    Pacer pacer;  // without vsync: frames at their times by the clock
    // With vsync: the display's refreshes, and the frame each shows.
    RefreshClock refreshes;
    RefreshTick tick;
    RefreshPacer refresh_pacer;
    uint32_t probe_swaps = 0;
    int64_t last_swap = 0;
    FrameOutputs outputs;
    PlayerState player;
    PointerState pointer;
    bool bar_shown = false;      // the last present showed the seek bar
    std::string title;           // as the window has it
    int64_t position_until = 0;  // the title shows the frame until then
    Captures captures;
    OsdState osd;
    OsdView osd_shown;  // what the last present showed of it
    PresentLog log;
    int64_t opened_at = 0;
    std::string error;  // an output failed: the run ends with it
    bool crt_noted = false;
};

Show& shown(Session& s) {
    return *s.player.timeline.show;
}

bool recording(const Session& s) {
    return s.captures.recording || (s.outputs.video && !s.outputs.video_failed);
}

// Puts the frame on screen with what lies over it, and logs it; with
// vsync, the swap's return is the display's refresh.
void show_frame(Session& s) {
    const FrameView frame = current_frame(shown(s));
    const int64_t now = wall_now();
    s.osd.recording = recording(s);
    osd_expire(s.osd, now);
    ShownOverlay overlay{s.player.help, osd_view(s.osd, now)};
    s.bar_shown = seek_bar_shown(s.player, s.pointer.moved_ns, now);
    if (s.bar_shown) {
        const SeekBarGeometry g = seek_bar_geometry(s.view.rect);
        const bool over = s.pointer.inside && on_seek_bar(g, s.pointer.x, s.pointer.y);
        overlay.bar = SeekBarShown{seek_bar(s.player), over || s.player.scrubbing, s.pointer.x};
    }
    const uint64_t bytes = present(s.view, frame.visible, frame.dac, overlay);
    s.osd_shown = std::move(overlay.osd);
    const int64_t at = wall_now();
    std::optional<uint64_t> refreshes;
    if (s.view.vsync) {
        s.tick = observe_refresh(s.refreshes, at);
        refreshes = s.tick.refreshes;
    }
    s.last_swap = at;
    if (s.error.empty() &&
        !present_log_add(s.log, frame.number, at - s.opened_at, bytes, refreshes, s.error)) {
        if (s.error.empty()) s.error = "cannot write the present log";
    }
}

void update_title(Session& s) {
    const int64_t now = wall_now();
    std::string title =
        capture_title(s.captures, player_title(s.player, kWindowTitle, now < s.position_until, now),
                      recording(s), now);
    if (title == s.title) return;
    set_title(s.view, title);
    s.title = std::move(title);
}

void post_position(Session& s, std::string_view what) {
    osd_post(s.osd, OsdSlot::kPosition, osd_position_text(what, timeline_frame(s.player.timeline)),
             wall_now());
}

// The commands that act on the window rather than on the player.
void apply_command(Session& s, PlayerCommand command) {
    const int64_t now = wall_now();
    switch (command) {
        case PlayerCommand::kFullscreen:
            toggle_fullscreen(s.view);
            break;
        case PlayerCommand::kIntegerScale:
            toggle_integer_scale(s.view);
            osd_post(s.osd, OsdSlot::kNotice,
                     s.view.integer_scale ? "Whole-factor pixels" : "The picture fills the window",
                     now);
            break;
        case PlayerCommand::kLook: {
            const Look next = s.view.look == Look::kCrt ? Look::kSharp : Look::kCrt;
            if (set_look(s.view, next)) {
                osd_post(s.osd, OsdSlot::kNotice, next == Look::kCrt ? "CRT look" : "Sharp look",
                         now);
            } else {
                osd_post(s.osd, OsdSlot::kError,
                         "The CRT look needs the OpenGL presenter (--renderer gl)", now);
                // The terminal is told once (at the start already, with --look crt).
                if (!s.crt_noted) {
                    std::fprintf(stderr,
                                 "%s: the CRT look needs the OpenGL presenter (--renderer gl)\n",
                                 kProgramName);
                }
                s.crt_noted = true;
            }
            s.view.redraw = true;
            break;
        }
        default:
            break;
    }
}

// What the on-screen display says of a player command just done.
void post_command(Session& s, PlayerCommand command) {
    const bool paused = s.player.paused;
    switch (command) {
        case PlayerCommand::kPause:
            if (paused) {
                post_position(s, "Paused");
            } else {
                osd_clear(s.osd, OsdSlot::kPosition);
            }
            break;
        case PlayerCommand::kStepForward:
        case PlayerCommand::kStepBack:
            post_position(s, "Paused");
            break;
        case PlayerCommand::kSeekBack:
            post_position(s, paused ? "Paused" : "Back 10 s");
            break;
        case PlayerCommand::kSeekForward:
            post_position(s, paused ? "Paused" : "Forward 10 s");
            break;
        case PlayerCommand::kRestart:
            post_position(s, "New take");
            break;
        case PlayerCommand::kNextChapter:
        case PlayerCommand::kPreviousChapter:
            if (const Chapter* c =
                    chapter_at(s.player.chapters, timeline_frame(s.player.timeline))) {
                post_position(s, paused ? "Paused \u00b7 " + std::string(c->name) : c->name);
            }
            break;
        case PlayerCommand::kSlower:
        case PlayerCommand::kFaster:
        case PlayerCommand::kNormalSpeed:
            osd_post(
                s.osd, OsdSlot::kLevel,
                "Speed " + speed_text(s.player.speed) + (s.player.speed != 0 ? " (silent)" : ""),
                wall_now());
            break;
        default:
            break;
    }
}

// The pacing starts afresh from the next frame played.
void restart_schedules(Session& s) {
    s.pacer = Pacer{};
    s.refresh_pacer = RefreshPacer{};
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
        // The pointer's place in the pixels the picture is placed in: those
        // of OpenGL's drawable may be more than the window's where the
        // desktop scales it.
        if (a.pointer != PointerEvent::kNone && s.view.gl != nullptr) {
            int w = 0, h = 0, pw = 0, ph = 0;
            SDL_GetWindowSize(s.view.window, &w, &h);
            SDL_GL_GetDrawableSize(s.view.window, &pw, &ph);
            if (w > 0 && h > 0) {
                a.x = a.x * pw / w;
                a.y = a.y * ph / h;
            }
        }
        PlayerUpdate u = apply_input(s.player, a, now);
        merge_update(u, apply_pointer(s.player, s.pointer, a, seek_bar_geometry(s.view.rect),
                                      seek_bar_shown(s.player, s.pointer.moved_ns, now), now));
        post_command(s, a.command);
        if (a.wind_released && !position_held(s.player) && u.landed) {
            post_position(s, s.player.paused ? "Paused" : "");
        }
        if (u.resync) {
            clear_sound(s.sound);
            restart_schedules(s);
        }
        if (u.position && !s.player.paused) s.position_until = wall_now() + kPositionTitleNs;
        if (u.landed && !write_shown_frame_outputs(s.outputs, current_frame(shown(s)), error)) {
            return false;
        }
        if (u.landed || u.redraw || a.command == PlayerCommand::kLook) show_frame(s);
        if (u.title) update_title(s);
    }
    return true;
}

// While F7 or F8 is held (or the seek bar is): the frame that is due now,
// landed on exactly, in silence.
bool hold_position(Session& s, std::string& error) {
    const int64_t now = wall_now();
    const PlayerUpdate u = wind(s.player, now);
    if (u.landed) {
        if (!write_shown_frame_outputs(s.outputs, current_frame(shown(s)), error)) return false;
        const Winding& w = s.player.winding;
        if (w.direction != 0) {
            const int pace = wind_speed(now - w.since_ns);
            post_position(s, std::string(w.direction > 0 ? "Forward" : "Back") +
                                 (pace != 0 ? " " + std::to_string(pace) + "\u00d7" : ""));
        }
        show_frame(s);
    }
    // About a frame of the display's: events come meanwhile.
    SDL_WaitEventTimeout(nullptr, kHeldWaitMs);
    update_title(s);
    return true;
}

// Plays the next frame: its outputs, its sound, the recording. False when
// the run ends there (`end` says why).
bool play_one(Session& s, RunEnd& end, std::span<const int16_t>& last_samples) {
    Timeline& timeline = s.player.timeline;
    const Step step = play_frame(timeline);
    const std::span<const int16_t> samples(timeline.samples.data(), timeline.sample_count);
    if (step.kind == StepKind::kExit) {
        end = show_exit_end(step.status, step.console);
        last_samples = samples;
        return false;
    }
    std::string error;
    if (!write_frame_outputs(s.outputs, current_frame(shown(s)), samples, error)) {
        end = failed_end(std::move(error));
        return false;
    }
    // Off the show's own speed the window is silent; recordings keep every
    // frame with its sound.
    if (s.player.speed == 0) queue_sound(s.sound, samples.data(), samples.size());
    capture_frame(s.captures, current_frame(shown(s)), samples);
    return true;
}

// Without vsync: the next frame, shown when it is due by the clock (or
// dropped when presenting falls behind).
bool play_paced(Session& s, RunEnd& end, std::span<const int16_t>& last_samples) {
    if (!play_one(s, end, last_samples)) return false;
    const PaceStep pace =
        pace_frame(s.pacer, timeline_frame(s.player.timeline), wall_now(), s.player.speed);
    if (pace.restarted) clear_sound(s.sound);
    sleep_until_wall(pace.wake_at);
    if (pace.present) show_frame(s);
    return true;
}

// With vsync: the frames due by the next refresh are played, the newest of
// them shown (or the one on screen again), and the swap waits for that
// refresh. The first swaps check that it really does wait; where it does
// not, the clock paces the show from then on.
bool play_refresh(Session& s, RunEnd& end, std::span<const int16_t>& last_samples) {
    Timeline& timeline = s.player.timeline;
    const int64_t now = wall_now();
    int64_t at = s.tick.next;
    if (s.tick.period > 0 && at < now) {
        at += ((now - at) / s.tick.period + 1) * s.tick.period;
    } else if (at < now) {
        at = now;
    }
    if (!s.refresh_pacer.started) {
        restart_refresh_pacing(s.refresh_pacer, timeline_frame(timeline) + 1, at);
    }
    const RefreshPick pick = pick_frame(s.refresh_pacer, at, s.tick.period);
    if (pick.restarted) clear_sound(s.sound);
    while (timeline_frame(timeline) < pick.frame) {
        if (!play_one(s, end, last_samples)) return false;
    }
    // Should the swaps stop waiting (a hidden window, a driver setting),
    // the loop still never draws much faster than the display refreshes.
    sleep_until_wall(s.last_swap + s.view.refresh_ns / 2);
    show_frame(s);
    if (s.probe_swaps < kVsyncProbeSwaps && ++s.probe_swaps == kVsyncProbeSwaps) {
        const int64_t nominal = s.view.refresh_ns;
        const bool follows = s.tick.period > 0 && s.tick.period > nominal * 9 / 10 &&
                             s.tick.period < nominal * 11 / 10;
        if (!follows && s.view.gl != nullptr) {
            gl_set_vsync(*s.view.gl, false);
            s.view.vsync = false;
            restart_schedules(s);
        }
    }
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
    s.opened_at = wall_now();
    s.crt_noted = options.look == Look::kCrt && s.view.gl == nullptr;
    s.refreshes = make_refresh_clock(s.view.refresh_ns);
    if (!open_frame_outputs(s.outputs, options, stdout, true, error) ||
        !open_captures(s.captures, options, error) ||
        (!options.present_log_path.empty() &&
         !present_log_open(s.log, options.present_log_path, error))) {
        close_view(s.view);
        SDL_Quit();
        std::fprintf(stderr, "%s: %s\n", kProgramName, error.c_str());
        return kExitFailure;
    }
    if (s.outputs.video && !options.quiet) {
        std::fprintf(stderr, "%s: recording %s\n", kProgramName, options.video_path.c_str());
    }

    // One line on the terminal that says how to steer and end it, and what
    // draws the picture; stdout stays for what the show prints and the
    // checksum lines.
    std::fprintf(stderr, "%s: %.*s; %s\n", kProgramName, static_cast<int>(start_line().size()),
                 start_line().data(), renderer_line(s.view).c_str());

    TimelineSettings settings;
    settings.memory_kib = options.memory_kib;
    settings.scripted = options.typed;
    settings.sound = true;  // even when muted: a video may be recorded at any time
    settings.checks = !options.save_keys_path.empty();
    s.player = make_player(std::move(settings));
    s.captures.chapter_marks = make_chapter_marks(s.player.chapters);
    Timeline& timeline = s.player.timeline;
    // The frames before --from run unshown and silent; the window opens on it.
    if (options.from > 1) seek_to(timeline, options.from - 1);
    const uint64_t last = options.frames.value_or(0);
    // The sound device is opened once the first frame is on screen: it can
    // take a while, and the show makes no sound that early.
    s.sound_opened = options.mute;
    // --paused: the first frame is played and shown, and the player pauses on it.
    bool pause_on_first = options.paused;

    RunEnd end;
    std::span<const int16_t> last_samples;
    for (;;) {
        if (position_held(s.player)) {
            if (!hold_position(s, error)) {
                end = failed_end(std::move(error));
                break;
            }
        } else if (!s.player.paused) {
            if (pause_on_first) {
                // --paused: the first frame is played, and shown paused.
                pause_on_first = false;
                if (!play_one(s, end, last_samples)) break;
                s.player.paused = true;
                post_position(s, "Paused");
                update_title(s);
                show_frame(s);
            } else {
                // Off the show's own speed the clock paces it, vsync or not:
                // the refreshes then show the newest frame due, as it comes.
                const bool going = s.view.vsync && s.player.speed == 0
                                       ? play_refresh(s, end, last_samples)
                                       : play_paced(s, end, last_samples);
                if (!going) break;
            }
            if (!s.sound_opened) {
                s.sound = open_sound_device(options.volume);
                s.sound_opened = true;
            }
        } else {
            // Awake for events, and for each step of the display fading.
            int wait = kPausedWaitMs;
            if (const int64_t change = osd_next_change(s.osd, wall_now()); change != 0) {
                wait = static_cast<int>(
                    std::clamp<int64_t>((change - wall_now()) / 1'000'000 + 1, 1, kPausedWaitMs));
            }
            SDL_WaitEventTimeout(nullptr, wait);
            const int64_t now = wall_now();
            OsdState probe = s.osd;
            probe.recording = recording(s);
            osd_expire(probe, now);
            if (s.view.redraw || s.view.repush || osd_view(probe, now) != s.osd_shown ||
                seek_bar_shown(s.player, s.pointer.moved_ns, now) != s.bar_shown) {
                show_frame(s);
            }
        }
        if (!handle_events(s, error)) {
            end = failed_end(std::move(error));
            break;
        }
        if (!s.error.empty()) {
            end = failed_end(std::move(s.error));
            break;
        }
        if (s.view.x11.display_lost) {
            end = failed_end("lost the connection to the display; stopped after frame " +
                             std::to_string(timeline_frame(timeline)));
            break;
        }
        enter_pending_escape(s.player);
        poll_captures(s.captures, wall_now());
        for (Captures::Note& note : s.captures.notes) {
            osd_post(s.osd, note.error ? OsdSlot::kError : OsdSlot::kNotice, std::move(note.text),
                     wall_now());
        }
        s.captures.notes.clear();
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
    std::string log_error;
    const bool logged = present_log_close(s.log, log_error);
    if (!log_error.empty()) std::fprintf(stderr, "%s: %s\n", kProgramName, log_error.c_str());
    const int status = finish_frame_outputs(s.outputs, last_samples, end, key_log(timeline),
                                            take_header(timeline));
    return captured && logged ? status : kExitFailure;
}

}  // namespace korva
