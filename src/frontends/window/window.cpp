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
#include "frontends/window/input.h"
#include "frontends/window/player.h"
#include "frontends/window/view.h"
#include "outputs/frame_outputs.h"
#include "outputs/window_state.h"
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
// How much one of the volume keys changes the loudness.
constexpr uint32_t kVolumeStep = 10;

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
    std::string title;           // as the window has it
    int64_t position_until = 0;  // the title shows the frame until then
    Captures captures;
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
    std::string told;  // what the player told last, shown until told_until
    int64_t told_until = 0;
};

Show& shown(Session& s) {
    return *s.player.timeline.show;
}

void show_frame(Session& s) {
    const FrameView frame = current_frame(shown(s));
    present(s.view, frame.visible, frame.dac, s.player.help);
}

// What the player tells the user in passing, for two seconds: a level (the
// volume; a newer one replaces it) or a notice (a gamepad come or gone).
// The one place such messages go.
enum class Told : uint8_t { kLevel, kNotice };
void tell(Session& s, Told /*kind*/, std::string text) {
    s.told = std::move(text);
    s.told_until = wall_now() + kCaptureNoticeNs;
}

void update_title(Session& s) {
    const int64_t now = wall_now();
    const bool recording = s.outputs.video && !s.outputs.video_failed;
    std::string title = capture_title(
        s.captures, player_title(s.player, kWindowTitle, now < s.position_until), recording, now);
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

std::string volume_text(const Session& s) {
    return "volume " + std::to_string(s.volume) + (s.muted ? " (sound off)" : "");
}

// M and the volume keys: the sound device only, never what is recorded.
void change_sound(Session& s, PlayerCommand command) {
    s.sound_changed = true;
    if (command == PlayerCommand::kMute) {
        s.muted = !s.muted;
        tell(s, Told::kLevel, s.muted ? std::string("sound off") : "sound on, " + volume_text(s));
    } else {
        const bool up = command == PlayerCommand::kVolumeUp;
        s.volume = up ? std::min(kMaxVolume, s.volume + kVolumeStep)
                      : (s.volume > kVolumeStep ? s.volume - kVolumeStep : 0);
        if (up) s.muted = false;
        tell(s, Told::kLevel, volume_text(s));
    }
    // A run started muted opens the device now.
    if (!s.muted) open_sound(s);
    set_volume(s.sound, s.volume);
    set_muted(s.sound, s.muted);
}

// The commands that act on the window rather than on the player.
void apply_command(Session& s, PlayerCommand command) {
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
        const PlayerUpdate u = apply_input(s.player, a);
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
    // Even without --save-keys: Ctrl+S may save the take at any time (a
    // frame's checksum costs some microseconds).
    settings.checks = true;
    s.player = make_player(std::move(settings));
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

    RunEnd end;
    std::span<const int16_t> last_samples;
    for (;;) {
        if (!s.player.paused) {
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
            queue_sound(s.sound, samples.data(), samples.size());
            capture_frame(s.captures, current_frame(shown(s)), samples);
            const PaceStep pace = pace_frame(s.pacer, step.frame, wall_now());
            if (pace.restarted) clear_sound(s.sound);
            sleep_until_wall(pace.wake_at);
            if (pace.present) show_frame(s);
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
        if (!started) {
            // Once the first frame is on screen.
            started = true;
            if (!s.muted) open_sound(s);
            start_gamepads(s.pads);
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
    const int status = finish_frame_outputs(s.outputs, last_samples, end, key_log(timeline),
                                            take_header(timeline));
    return captured ? status : kExitFailure;
}

}  // namespace korva
