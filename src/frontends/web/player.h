// The show as the web page plays it: started from the page's address
// (scripted keys, a first frame, or a frame to run to), stepped when the
// browser's clock says the next frame is due, with sound, and with the
// player of every frontend (frontends/player.h) for live keys, pause,
// steps, seeks and new takes. Plain C++: the page's glue calls it through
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

#include "player/commands.h"
#include "player/keys.h"
#include "player/pacing.h"
#include "player/picture.h"
#include "player/seek_bar.h"
#include "player/sound.h"

namespace korva {

// What the page's address asks for. Empty texts mean "not given".
struct PageRequest {
    std::string keys;        // ?keys=: a key file's lines, or a take's share form
    std::string from;        // ?from=N: frames before N run unpaced and silent
    std::string frames;      // ?frames=N: run unpaced to frame N and stop there
    std::string renderer{};  // ?renderer=auto|gl|cpu: who draws the picture
};

// Who draws the page's picture: WebGL (the palette look-up and the scaling
// in a shader), the processor (a worker, or the page itself), or auto:
// WebGL where the browser's WebGL runs on a graphics processor.
enum class PageRenderer : uint8_t { kAuto = 0, kGl = 1, kCpu = 2 };

struct PageSettings {
    std::vector<TypedText> typed;
    uint64_t from = 1;
    uint64_t frames = 0;  // 0: play paced
    PageRenderer renderer = PageRenderer::kAuto;
};

// Checks the request; on failure returns nothing with one line saying what
// is wrong and with which parameter.
std::optional<PageSettings> parse_page_request(const PageRequest& request, std::string& error);

// What the page found out about the browser's WebGL 2.
struct WebGlProbe {
    bool available = false;  // a WebGL 2 context could be made
    // A context asked to fail on a major performance caveat was refused
    // (the browser's own word that its WebGL is slow here).
    bool caveat = false;
    std::string unmasked;  // WEBGL_debug_renderer_info's renderer; empty when hidden
    std::string renderer;  // the context's RENDERER ("WebKit WebGL" where it is masked)
};

struct PicturePath {
    bool gl = false;
    std::string line;  // "renderer gl (NAME)" or "renderer cpu (why)"
};

// Whether a WebGL renderer's name is one of a driver that draws in
// software (SwiftShader, llvmpipe, softpipe, swrast, Microsoft's Basic
// Render Driver, anything calling itself "Software").
bool software_webgl(std::string_view name);

// Who draws the picture: cpu when asked or without WebGL 2; gl when asked;
// auto takes gl unless the renderer's name is a software one, or, where the
// browser hides the name, unless it says its WebGL has a major
// performance caveat.
PicturePath choose_picture_path(PageRenderer asked, const WebGlProbe& probe);

// The share form of a take, shorter than a key file's lines and made of
// characters an address carries as they are: "~", then for each frame with
// keys the frames since the frame before (the first: its number), ':' and
// its bytes as --type writes them (with ',' and '~' as \x2c and \x7e), the
// frames separated by ',': "~1765:9,12:*,80:+".
std::string share_form(const KeyLog& log);

// The entries of a share form; on failure returns nothing and says what is
// wrong with which frame's entry (from 1).
std::optional<std::vector<TypedText>> parse_share_form(std::string_view text, std::string& error);

// Percent-encodes what an address's query does not carry as it is.
std::string encode_query_value(std::string_view text);

// At most this many frames are made for one tick of the browser's clock:
// further behind than that, the schedule starts afresh rather than racing.
inline constexpr int kMaxFramesPerTick = 4;
inline constexpr std::size_t kTickSampleCapacity = kMaxFramesPerTick * kMaxSamplesPerFrame;

// Snapshots the page keeps at the most: fewer than the window, as a
// browser on a phone has less memory to spare (about 9 MB; after 30
// minutes of play a seek runs at most 2,048 frames).
inline constexpr std::size_t kPageMaxSnapshots = 64;

inline constexpr std::size_t kRgbaBytes = std::size_t{kPictureWidth} * kPictureHeight * 4;

struct WebPlayer {
    PageSettings settings;
    PlayerState player;
    // Paced play has begun (the run to ?from= is over): live keys and the
    // player's commands act. Never in an unpaced run.
    bool live = false;

    // Sound is made while playing paced; unpaced runs are silent.
    std::vector<int16_t> samples;  // the samples of the last tick
    std::size_t sample_count = 0;
    bool sound_restarted = false;  // what was queued for playing went stale

    Pacer pacer;

    int status = 0;       // how the show ended, while it has
    std::string console;  // what it printed then

    // The picture the page last took, and the rows that changed since the
    // time before: as RGBA bytes (update_rgba), or as the frame's palette
    // indices (tracker.shown) with the palette's RGBA colours (lut, each
    // the bytes R, G, B, A in memory) for a page that looks colours up
    // itself (update_indices).
    std::array<uint8_t, kRgbaBytes> rgba{};
    FrameTracker tracker;
    std::array<uint32_t, 256> lut{};
    int changed_first = 0;         // first changed row
    int changed_count = 0;         // how many rows from there
    bool palette_changed = false;  // the lut changed with the last picture
};

// A player for the settings: the show before its first frame, with sound
// when it plays paced.
std::unique_ptr<WebPlayer> make_web_player(const PageSettings& settings);

// The frame on show (0 before the first), and whether the show has ended.
uint64_t web_frame(const WebPlayer& player);
bool web_exited(const WebPlayer& player);

// Steps (without pacing, silently) until frame `target` is on show, the
// show exits, or `max_steps` steps were made. Returns how many were made.
uint64_t run_player_to(WebPlayer& player, uint64_t target, uint64_t max_steps);

// The run-up is over: paced play with live keys and commands begins.
void start_live_play(WebPlayer& player);

// One tick of the browser's clock at `now_ns`: makes every frame that is
// due by then at the player's speed (at most kMaxFramesPerTick, times the
// speed when it is faster than the show's own), their
// samples in `samples[0 .. sample_count)` (none off the show's own speed).
// While the position is held (winding, the seek bar), lands on the frame
// it says instead. Returns how many frames were made (1 for a landing).
int tick_player(WebPlayer& player, int64_t now_ns);

// A key the user pressed: its one or two codes for the show (with the help
// open, ESC only closes it). Returns whether they entered the show's buffer.
bool press_key(WebPlayer& player, const uint8_t* codes, std::size_t count);

// A player command by the name the page's buttons carry: "help", "pause",
// "step", "stepBack", "back", "forward", "restart", "nextChapter",
// "previousChapter", "slower", "faster", "normalSpeed". Help acts at any
// time, the others once live play has begun. False: no such command.
bool page_command(WebPlayer& player, std::string_view name);

// "back" or "forward" held down (a key, a button): after the command's
// seek, the ticks wind on from there until it is let go (commands.h).
// False before live play.
bool start_winding(WebPlayer& player, int direction, int64_t now_ns);
void stop_winding(WebPlayer& player, int64_t now_ns);

// The seek bar as the page draws it, and the pointer on it: pressed at a
// frame, dragged, let go (once live play has begun; false before).
SeekBar page_seek_bar(const WebPlayer& player);
enum class BarInput : uint8_t { kPress, kDrag, kRelease };
bool bar_input(WebPlayer& player, BarInput input, uint64_t frame);

// The picture of the frame on show into `rgba`; returns whether any row
// changed since the last call (the rows are in changed_first/count).
bool update_rgba(WebPlayer& player);

// The frame on show as palette indices (tracker.shown) and the palette's
// colours (lut); returns whether any row or the palette changed since the
// last call (the rows are in changed_first/count, all of them when the
// palette changed; palette_changed says whether it did). A page takes its
// picture either this way or by update_rgba, not both.
bool update_indices(WebPlayer& player);

// The next update_rgba or update_indices takes the whole picture, as if
// nothing had been taken before (a page that starts drawing afresh).
void retake_picture(WebPlayer& player);

// Whether the sound already queued for playing went stale (a pause, a seek,
// a new take, the schedule starting afresh) since the last call.
bool take_sound_restarted(WebPlayer& player);

// The `N xxxxxxxx` checksum line of the frame on show.
std::string checksum_line(const WebPlayer& player);

// The take as a key file, with its header and checks (take.h): what the
// Keys button saves.
std::string take_file(const WebPlayer& player);

// The query of an address that replays the take: "?keys=" with its share
// form, and "&from=N" when the page started at a later frame N.
std::string share_query(const WebPlayer& player);

// The page's help from the key table: a line "H<TAB>heading" before the
// keys of each owner, then "K<TAB>keys<TAB>effect" a key.
std::string page_key_help();

}  // namespace korva
