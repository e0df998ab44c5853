// The functions the page's script calls. A page holds one player, made from
// the page's address; everything the script needs crosses as numbers,
// pointers into the module's memory, or zero-terminated text (the keys: text
// with its length). Frame numbers
// cross as doubles (exact far beyond any frame a show can reach).
#include <emscripten/emscripten.h>

#include <cmath>
#include <memory>
#include <string>

#include "core/app/core.h"
#include "frontends/web/player.h"
#include "player/commands.h"
#include "player/layout.h"

namespace {

struct Page {
    std::string error;
    std::unique_ptr<korva::WebPlayer> player;
    std::string text;          // the last text handed out
    std::string picture_line;  // who draws the picture, and why
    int fit[4] = {0, 0, 0, 0};
    double bar[6] = {0, 0, 0, 0, 0, 0};
};

int64_t ns_of_ms(double ms) {
    return std::llround(ms * 1e6);
}

const char* hand_out(Page* page, std::string text) {
    page->text = std::move(text);
    return page->text.c_str();
}

korva::WebPlayer& player(Page* page) {
    return *page->player;
}

}  // namespace

extern "C" {

// The page for the address's parameters (empty text: not given). The keys
// come with their length in bytes: a NUL among them is a byte of the text,
// as in a key file, not its end. Check korva_error before anything else.
EMSCRIPTEN_KEEPALIVE Page* korva_open(const char* keys, int keys_bytes, const char* from,
                                      const char* frames, const char* renderer) {
    auto* page = new Page;
    const korva::PageRequest request{std::string(keys, static_cast<std::size_t>(keys_bytes)), from,
                                     frames, renderer};
    const auto settings = korva::parse_page_request(request, page->error);
    if (settings) page->player = korva::make_web_player(*settings);
    return page;
}

EMSCRIPTEN_KEEPALIVE void korva_close(Page* page) {
    delete page;
}

EMSCRIPTEN_KEEPALIVE const char* korva_error(Page* page) {
    return page->error.c_str();
}

EMSCRIPTEN_KEEPALIVE double korva_from(Page* page) {
    return static_cast<double>(player(page).settings.from);
}

EMSCRIPTEN_KEEPALIVE double korva_frames(Page* page) {
    return static_cast<double>(player(page).settings.frames);
}

EMSCRIPTEN_KEEPALIVE double korva_run_to(Page* page, double target, int max_steps) {
    return static_cast<double>(korva::run_player_to(player(page), static_cast<uint64_t>(target),
                                                    static_cast<uint64_t>(max_steps)));
}

EMSCRIPTEN_KEEPALIVE void korva_play(Page* page) {
    korva::start_live_play(player(page));
}

EMSCRIPTEN_KEEPALIVE int korva_tick(Page* page, double now_ms) {
    return korva::tick_player(player(page), ns_of_ms(now_ms));
}

EMSCRIPTEN_KEEPALIVE double korva_frame(Page* page) {
    return static_cast<double>(korva::web_frame(player(page)));
}

// The time of frame `frame`, as the window's title gives it.
EMSCRIPTEN_KEEPALIVE const char* korva_time(Page* page, double frame) {
    return hand_out(page,
                    korva::format_show_time(korva::retrace_time(static_cast<uint64_t>(frame))));
}

EMSCRIPTEN_KEEPALIVE int korva_exited(Page* page) {
    return korva::web_exited(player(page)) ? 1 : 0;
}

EMSCRIPTEN_KEEPALIVE int korva_status(Page* page) {
    return player(page).status;
}

EMSCRIPTEN_KEEPALIVE const char* korva_console(Page* page) {
    return hand_out(page, korva::web_exited(player(page)) ? player(page).console : std::string());
}

EMSCRIPTEN_KEEPALIVE const int16_t* korva_samples(Page* page) {
    return player(page).samples.data();
}

EMSCRIPTEN_KEEPALIVE int korva_sample_count(Page* page) {
    return static_cast<int>(player(page).sample_count);
}

EMSCRIPTEN_KEEPALIVE int korva_sound_restarted(Page* page) {
    return korva::take_sound_restarted(player(page)) ? 1 : 0;
}

EMSCRIPTEN_KEEPALIVE int korva_key(Page* page, int first, int second, int count) {
    const uint8_t codes[2] = {static_cast<uint8_t>(first), static_cast<uint8_t>(second)};
    if (count < 1 || count > 2) return 0;
    return korva::press_key(player(page), codes, static_cast<std::size_t>(count)) ? 1 : 0;
}

// A player command by name; 0 when there is no such command.
EMSCRIPTEN_KEEPALIVE int korva_command(Page* page, const char* name) {
    return korva::page_command(player(page), name) ? 1 : 0;
}

// "back" (-1) or "forward" (1) held down since `now_ms` (the clock of the
// page's ticks), after its command; and let go.
EMSCRIPTEN_KEEPALIVE int korva_wind(Page* page, int direction, double now_ms) {
    return korva::start_winding(player(page), direction, ns_of_ms(now_ms)) ? 1 : 0;
}

EMSCRIPTEN_KEEPALIVE void korva_unwind(Page* page, double now_ms) {
    korva::stop_winding(player(page), ns_of_ms(now_ms));
}

// Whether the position is held (winding, the seek bar dragged): ticks land
// on the frame it says, paused or not.
EMSCRIPTEN_KEEPALIVE int korva_held(Page* page) {
    return korva::position_held(player(page).player) ? 1 : 0;
}

// Whether the seek bar shows, the pointer having last moved at `moved_ms`.
EMSCRIPTEN_KEEPALIVE int korva_bar_shown(Page* page, double moved_ms, double now_ms) {
    return korva::seek_bar_shown(player(page).player, ns_of_ms(moved_ms), ns_of_ms(now_ms)) ? 1 : 0;
}

// The player as the page shows it at `now_ms`: the frames the seek bar
// spans, the take so far, the frame on show, winding (-1 back, 1 forward,
// 0 not) and its pace (0 within the tap's delay), and the speed.
EMSCRIPTEN_KEEPALIVE const double* korva_bar(Page* page, double now_ms) {
    const korva::WebPlayer& p = player(page);
    const korva::SeekBar bar = korva::page_seek_bar(p);
    const korva::Winding& w = p.player.winding;
    page->bar[0] = static_cast<double>(bar.end);
    page->bar[1] = static_cast<double>(bar.reached);
    page->bar[2] = static_cast<double>(bar.frame);
    page->bar[3] = w.direction;
    page->bar[4] = w.direction != 0 ? korva::wind_speed(ns_of_ms(now_ms) - w.since_ns) : 0;
    page->bar[5] = p.player.speed;
    return page->bar;
}

// Chapter `i` (from 0) as "FRAME<TAB>NAME<TAB>TITLE"; empty past the last.
EMSCRIPTEN_KEEPALIVE const char* korva_chapter(Page* page, int i) {
    const auto& chapters = player(page).player.chapters;
    if (i < 0 || static_cast<std::size_t>(i) >= chapters.size()) return hand_out(page, {});
    const korva::Chapter& c = chapters[static_cast<std::size_t>(i)];
    std::string text = std::to_string(c.frame);
    text += '\t';
    text += c.name;
    text += '\t';
    text += c.title;
    return hand_out(page, std::move(text));
}

// The chapter whose mark is under the pointer at `position`, or -1.
EMSCRIPTEN_KEEPALIVE int korva_bar_mark(Page* page, double position, double width) {
    const korva::SeekBar bar = korva::page_seek_bar(player(page));
    const korva::Chapter* c =
        korva::seek_bar_mark_at(bar, std::llround(position), std::llround(width));
    return c == nullptr ? -1 : static_cast<int>(c - bar.marks.data());
}

// Where frame `frame` lies along a track `width` units wide, and where a
// press at `position` lands.
EMSCRIPTEN_KEEPALIVE double korva_bar_position(Page* page, double frame, double width) {
    return static_cast<double>(korva::seek_bar_position(
        korva::page_seek_bar(player(page)), static_cast<uint64_t>(frame), std::llround(width)));
}

EMSCRIPTEN_KEEPALIVE double korva_bar_target(Page* page, double position, double width) {
    return static_cast<double>(korva::seek_bar_target(korva::page_seek_bar(player(page)),
                                                      std::llround(position), std::llround(width)));
}

// The pointer on the bar: 0 pressed at `frame`, 1 dragged to it, 2 let go.
EMSCRIPTEN_KEEPALIVE int korva_bar_input(Page* page, int input, double frame) {
    if (input < 0 || input > 2) return 0;
    return korva::bar_input(player(page), static_cast<korva::BarInput>(input),
                            static_cast<uint64_t>(frame))
               ? 1
               : 0;
}

EMSCRIPTEN_KEEPALIVE int korva_paused(Page* page) {
    return player(page).player.paused ? 1 : 0;
}

EMSCRIPTEN_KEEPALIVE int korva_help(Page* page) {
    return player(page).player.help ? 1 : 0;
}

EMSCRIPTEN_KEEPALIVE const char* korva_key_help(Page* page) {
    return hand_out(page, korva::page_key_help());
}

EMSCRIPTEN_KEEPALIVE int korva_picture(Page* page) {
    return korva::update_rgba(player(page)) ? 1 : 0;
}

EMSCRIPTEN_KEEPALIVE const uint8_t* korva_rgba(Page* page) {
    return player(page).rgba.data();
}

// The picture as palette indices, 320 bytes a row, and the palette as 256
// RGBA colours (a page that looks the colours up itself); the rows that
// changed are in korva_changed_first/count, as for korva_picture.
EMSCRIPTEN_KEEPALIVE int korva_indices_picture(Page* page) {
    return korva::update_indices(player(page)) ? 1 : 0;
}

EMSCRIPTEN_KEEPALIVE const uint8_t* korva_indices(Page* page) {
    return player(page).tracker.shown.data();
}

EMSCRIPTEN_KEEPALIVE const uint32_t* korva_palette(Page* page) {
    return player(page).lut.data();
}

EMSCRIPTEN_KEEPALIVE int korva_palette_changed(Page* page) {
    return player(page).palette_changed ? 1 : 0;
}

// What ?renderer= asks for: 0 auto, 1 gl, 2 cpu.
EMSCRIPTEN_KEEPALIVE int korva_renderer(Page* page) {
    return static_cast<int>(player(page).settings.renderer);
}

// Whether WebGL draws the picture, for what the page found out about the
// browser's WebGL 2; korva_picture_line then says who draws it and why.
EMSCRIPTEN_KEEPALIVE int korva_choose_picture(Page* page, int available, int caveat,
                                              const char* unmasked, const char* renderer) {
    const korva::WebGlProbe probe{available != 0, caveat != 0, unmasked, renderer};
    const korva::PicturePath path =
        korva::choose_picture_path(player(page).settings.renderer, probe);
    page->picture_line = path.line;
    return path.gl ? 1 : 0;
}

EMSCRIPTEN_KEEPALIVE const char* korva_picture_line(Page* page) {
    return page->picture_line.c_str();
}

// The next picture is taken whole.
EMSCRIPTEN_KEEPALIVE void korva_retake_picture(Page* page) {
    korva::retake_picture(player(page));
}

EMSCRIPTEN_KEEPALIVE int korva_changed_first(Page* page) {
    return player(page).changed_first;
}

EMSCRIPTEN_KEEPALIVE int korva_changed_count(Page* page) {
    return player(page).changed_count;
}

EMSCRIPTEN_KEEPALIVE const char* korva_checksum(Page* page) {
    return hand_out(page, korva::checksum_line(player(page)));
}

// The take as a key file: every byte that entered the show's buffer, after
// the lines that let it check itself.
EMSCRIPTEN_KEEPALIVE const char* korva_key_file(Page* page) {
    return hand_out(page, korva::take_file(player(page)));
}

// The query of an address that replays the take ("?keys=...").
EMSCRIPTEN_KEEPALIVE const char* korva_share(Page* page) {
    return hand_out(page, korva::share_query(player(page)));
}

// The 4:3 picture's place in an area: x, y, width, height.
EMSCRIPTEN_KEEPALIVE const int* korva_fit(Page* page, int width, int height) {
    const korva::PictureRect r = korva::fit_picture(width, height);
    page->fit[0] = r.x;
    page->fit[1] = r.y;
    page->fit[2] = r.w;
    page->fit[3] = r.h;
    return page->fit;
}

}  // extern "C"
