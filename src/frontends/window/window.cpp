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
#include "frontends/window/gamepads.h"
#include "frontends/window/gl_presenter.h"
#include "frontends/window/input.h"
#include "frontends/window/player.h"
#include "frontends/window/view.h"
#include "outputs/frame_outputs.h"
#include "outputs/present_log.h"
#include "outputs/window_state.h"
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
// How much one of the volume keys changes the loudness.
constexpr uint32_t kVolumeStep = 10;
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
    Gamepads pads;
    uint32_t volume = kMaxVolume;  // of the sound device; the recordings keep the samples
    bool muted = false;
    // Where the window was and how large, out of full screen, for its state.
    std::optional<WindowPosition> windowed_position;
    std::optional<WindowSize> windowed_size;
    // Changed by the keys in this run, and so to be kept; otherwise the
    // state keeps what it had (what the command line or the configuration
    // file asked for one run is not remembered for the next).
    bool fullscreen_toggled = false;
    bool sound_changed = false;
    std::string told;  // what the player told last, in the title until told_until
    int64_t told_until = 0;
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

// What the player tells the user in passing, for two seconds: a level (the
// volume; a newer one replaces it) or a notice (a gamepad come or gone).
// The one place such messages go: the on-screen display's level line or
// its notices, which full screen shows too, and the title, as "volume 60"
// after the rest of it; the display starts with a capital, as its other
// lines do ("Volume 60").
enum class Told : uint8_t { kLevel, kNotice };
void tell(Session& s, Told kind, std::string text) {
    const int64_t now = wall_now();
    std::string line = text;
    if (!line.empty() && line[0] >= 'a' && line[0] <= 'z')
        line[0] = static_cast<char>(line[0] - 32);
    osd_post(s.osd, kind == Told::kLevel ? OsdSlot::kLevel : OsdSlot::kNotice, std::move(line),
             now);
    s.told = std::move(text);
    s.told_until = now + kCaptureNoticeNs;
}

void update_title(Session& s) {
    const int64_t now = wall_now();
    std::string title =
        capture_title(s.captures, player_title(s.player, kWindowTitle, now < s.position_until, now),
                      recording(s), now);
    if (!s.told.empty() && now < s.told_until) title += " - " + s.told;
    if (title == s.title) return;
    set_title(s.view, title);
    s.title = std::move(title);
}

// The window's place and size while it is out of full screen. The place is
// that of its frame (the window manager's borders around it), which is
// where a window manager puts a window opened there: the inside's own
// place would move it by the borders on every run.
void note_windowed(Session& s) {
    if (!view_usable(s.view) || s.view.fullscreen) return;
    WindowPosition p;
    WindowSize z;
    SDL_GetWindowPosition(s.view.window, &p.x, &p.y);
    SDL_GetWindowSize(s.view.window, &z.width, &z.height);
    int top = 0, left = 0;
    if (SDL_GetWindowBordersSize(s.view.window, &top, &left, nullptr, nullptr) == 0) {
        p.x -= left;
        p.y -= top;
    }
    s.windowed_position = p;
    s.windowed_size = z;
}

// The window as it is left, for the next run to open so.
void keep_window_state(Session& s, const std::string& path) {
    if (path.empty() || !view_usable(s.view)) return;
    note_windowed(s);
    WindowState state = load_window_state(path);
    state.position = s.windowed_position;
    state.size = s.windowed_size;
    if (s.fullscreen_toggled) state.fullscreen = s.view.fullscreen;
    if (s.sound_changed) {
        state.volume = s.volume;
        state.mute = s.muted;
    }
    std::string error;
    if (!save_window_state(path, state, error)) {
        std::fprintf(stderr, "%s: the window's state is not kept: %s\n", kProgramName,
                     error.c_str());
    }
}

void open_sound(Session& s) {
    if (s.sound_opened) return;
    s.sound = open_sound_device(s.volume);
    s.sound_opened = true;
}

// "volume 60", and whether anything is heard: muted, or no device to
// play on (the level is still kept for the next run).
std::string volume_text(const Session& s) {
    const bool no_device = s.sound_opened && s.sound.id == 0;
    return "volume " + std::to_string(s.volume) +
           (s.muted     ? " (sound off)"
            : no_device ? " (no sound device)"
                        : "");
}

// M and the volume keys: the sound device only, never what is recorded.
void change_sound(Session& s, PlayerCommand command) {
    s.sound_changed = true;
    const bool was_muted = s.muted;
    if (command == PlayerCommand::kMute) {
        s.muted = !s.muted;
    } else {
        const bool up = command == PlayerCommand::kVolumeUp;
        s.volume = up ? std::min(kMaxVolume, s.volume + kVolumeStep)
                      : (s.volume > kVolumeStep ? s.volume - kVolumeStep : 0);
        if (up) s.muted = false;
    }
    // A run started muted opens the device now, before the level is told.
    if (!s.muted) open_sound(s);
    set_volume(s.sound, s.volume);
    set_muted(s.sound, s.muted);
    if (command == PlayerCommand::kMute) {
        tell(s, Told::kLevel, s.muted ? std::string("sound off") : "sound on, " + volume_text(s));
    } else {
        tell(s, Told::kLevel, (was_muted && !s.muted ? "sound on, " : "") + volume_text(s));
    }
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
            note_windowed(s);
            toggle_fullscreen(s.view);
            s.fullscreen_toggled = true;
            break;
        case PlayerCommand::kMute:
        case PlayerCommand::kVolumeUp:
        case PlayerCommand::kVolumeDown:
            change_sound(s, command);
            break;
        case PlayerCommand::kSaveTake:
            save_take(s.captures, key_log(s.player.timeline), take_header(s.player.timeline),
                      timeline_frame(s.player.timeline), wall_now());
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
        if (std::string told = handle_gamepad_device(s.pads, e); !told.empty()) {
            tell(s, Told::kNotice, std::move(told));
        }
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
    // Even without --save-keys: Ctrl+S may save the take at any time (a
    // frame's checksum costs some microseconds).
    settings.checks = true;
    s.player = make_player(std::move(settings));
    s.captures.chapter_marks = make_chapter_marks(s.player.chapters);
    Timeline& timeline = s.player.timeline;
    // The frames before --from run unshown and silent; the window opens on it.
    if (options.from > 1) seek_to(timeline, options.from - 1);
    const uint64_t last = options.frames.value_or(0);
    // The sound device is opened once the first frame is on screen: it can
    // take a while, and the show makes no sound that early. Muted, it is
    // opened when the sound is turned on.
    s.volume = std::min(options.volume, kMaxVolume);
    s.muted = options.mute;
    bool started = false;
    if (s.view.fullscreen) {
        // Opened in full screen: its size out of it is the one it was left at.
        if (!options.scale) s.windowed_size = options.window_size;
        s.windowed_position = options.window_position;
    } else {
        note_windowed(s);
    }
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
        } else {
            // Whether the picture on screen is no longer what it should be:
            // the display changed (a message came, faded or went), the seek
            // bar came or went, or the window needs drawing.
            const auto stale = [&s] {
                const int64_t now = wall_now();
                OsdState probe = s.osd;
                probe.recording = recording(s);
                osd_expire(probe, now);
                return s.view.redraw || s.view.repush || osd_view(probe, now) != s.osd_shown ||
                       seek_bar_shown(s.player, s.pointer.moved_ns, now) != s.bar_shown;
            };
            // Awake for events, and for each step of the display fading; what
            // the last events posted (a volume key, a saved file) shows at once.
            if (!stale()) {
                int wait = kPausedWaitMs;
                if (const int64_t change = osd_next_change(s.osd, wall_now()); change != 0) {
                    wait = static_cast<int>(std::clamp<int64_t>(
                        (change - wall_now()) / 1'000'000 + 1, 1, kPausedWaitMs));
                }
                SDL_WaitEventTimeout(nullptr, wait);
            }
            if (stale()) show_frame(s);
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
        if (!started) {
            // Once the first frame is on screen.
            started = true;
            if (!s.muted) open_sound(s);
            start_gamepads(s.pads);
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
    keep_window_state(s, options.state_path);
    // Recordings still being written no longer give way to the show, and
    // get a bounded time to finish: the program ends, whatever the load.
    const auto deadline =
        std::chrono::steady_clock::now() + std::chrono::milliseconds(kVideoFinishLimitMs);
    hurry_captures(s.captures);
    if (s.outputs.video) s.outputs.video->hurry();
    s.outputs.video_deadline = deadline;
    // The switch back to text mode: the window goes before the console's
    // bytes are printed.
    stop_gamepads(s.pads);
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
