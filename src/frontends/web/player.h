// The show as the web page plays it: started from the page's address
// (scripted keys, a first frame, or a frame to run to), stepped when the
// browser's clock says the next frame is due, with sound, live keys, pause,
// single steps and seeking. Plain C++: the page's glue calls it through
// the exported functions of entry.cpp, and the tests call it directly.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "frontends/keys.h"
#include "frontends/pacing.h"
#include "frontends/picture.h"
#include "frontends/sound.h"
#include "frontends/web/seek.h"

namespace korva {

// A key file's text: one `N:TEXT` a line (as --type takes it), blank lines
// and lines starting with `#` ignored, a carriage return before a line feed
// dropped. Lines of one frame keep their order. On failure returns nothing
// and sets `error` to what is wrong, naming the line by its number.
std::optional<std::vector<TypedText>> parse_key_lines(std::string_view text, std::string& error);

// Key-file lines of `typed` (frames ascending, one line per entry), each
// TEXT encoded so that parse_key_lines gives the same bytes back.
std::string format_key_lines(const std::vector<TypedText>& typed);

// A frame number from 1 to kMaxFrameNumber written in decimal digits.
std::optional<uint64_t> parse_frame_number(std::string_view text, std::string& error);

// What the page's address asks for. Empty texts mean "not given".
struct PageRequest {
    std::string keys;    // ?keys=: a key file's lines
    std::string from;    // ?from=N: frames before N run unpaced and silent
    std::string frames;  // ?frames=N: run unpaced to frame N and stop there
};

struct PageSettings {
    std::vector<TypedText> typed;
    uint64_t from = 1;
    uint64_t frames = 0;  // 0: play paced
};

// Checks the request; on failure returns nothing with one line saying what
// is wrong and with which parameter.
std::optional<PageSettings> parse_page_request(const PageRequest& request, std::string& error);

// At most this many frames are made for one tick of the browser's clock:
// further behind than that, the schedule starts afresh rather than racing.
inline constexpr int kMaxFramesPerTick = 4;
inline constexpr std::size_t kTickSampleCapacity = kMaxFramesPerTick * kMaxSamplesPerFrame;

inline constexpr std::size_t kRgbaBytes = std::size_t{kPictureWidth} * kPictureHeight * 4;

struct WebPlayer {
    PageSettings settings;
    std::unique_ptr<PlayerRun> run;
    SeekTimeline timeline;
    uint64_t frame = 0;  // the frame on show (0 before the first)

    // Sound is made while playing paced; unpaced runs are silent.
    bool sound = false;
    std::vector<int16_t> samples;  // the samples of the last tick or step
    std::size_t sample_count = 0;
    bool sound_restarted = false;  // what was queued for playing went stale

    bool paused = false;
    Pacer pacer;

    bool exited = false;
    int status = 0;
    std::string console;  // what the show printed when it ended

    // The picture as RGBA bytes, and the rows that changed since the page
    // last took it.
    std::array<uint8_t, kRgbaBytes> rgba{};
    FrameTracker tracker;
    std::array<uint32_t, 256> lut{};
    int changed_first = 0;  // first changed row
    int changed_count = 0;  // how many rows from there

    std::string line;  // the last text handed to the page
};

// A player for the settings: the show before its first frame. `sound` says
// whether its steps make sound (paced play).
std::unique_ptr<WebPlayer> make_player(const PageSettings& settings, bool sound);

// Steps one frame, with the keys of that frame (scripted, then those the
// player typed live, when a seek replays them). Appends the frame's samples
// when sound is on. Returns false when the show exited instead.
bool step_player(WebPlayer& player);

// Steps (without pacing) until frame `target` is on show, the show exits,
// or `max_steps` steps were made. Returns how many steps were made.
uint64_t run_player_to(WebPlayer& player, uint64_t target, uint64_t max_steps);

// One tick of the browser's clock at `now_ns`: makes every frame that is
// due by then (at most kMaxFramesPerTick), their samples in
// `samples[0 .. sample_count)`. Returns how many frames were made.
int tick_player(WebPlayer& player, int64_t now_ns);

// A key the player pressed: its one or two codes enter whole or not at
// all. Returns whether they entered.
bool press_key(WebPlayer& player, const uint8_t* codes, std::size_t count);

// Pause and resume; resuming starts the schedule afresh at the next frame.
void set_paused(WebPlayer& player, bool paused);

// Shows frame `target` (at least 1) exactly as an uninterrupted run with
// the same keys shows it, or the end of the show if it exits before.
void seek_player(WebPlayer& player, uint64_t target);

// Frame 1 with an empty log of live keys (the scripted keys stay).
void restart_player(WebPlayer& player);

// The picture of the frame on show into `rgba`; returns whether any row
// changed since the last call (the rows are in changed_first/count).
bool update_rgba(WebPlayer& player);

// Whether the sound already queued for playing went stale (a pause, a seek,
// a restart, the schedule starting afresh) since the last call.
bool take_sound_restarted(WebPlayer& player);

// The `N xxxxxxxx` checksum line of the frame on show.
std::string checksum_line(const WebPlayer& player);

}  // namespace korva
