/*
 * Builds a snapshot of the take from the player's state, then maps between frames and track
 * positions, both ways, with integer arithmetic alone. The mark lookup rests on the
 * frame-to-position mapping, and the press target and the label both ask it first, falling back to
 * the position-to-frame mapping. That shared order keeps the label naming the very frame a press
 * would land on. Nothing is kept between calls, so a snapshot must be rebuilt when the player's
 * state changes.
 */
#include "player/seek_bar.h"

#include <algorithm>

#include "player/keys.h"

namespace korva {

SeekBar seek_bar(const PlayerState& p) {
    const Timeline& t = p.timeline;
    SeekBar bar;
    bar.reached = t.reached;
    bar.frame = timeline_frame(t);
    if (t.last_frame) {
        // The take ends where the show did: nothing lies past it.
        bar.end = std::max<uint64_t>(*t.last_frame, 1);
    } else {
        // Without chapters the lead is 0, and the 1 in the maximum below keeps the bar from being
        // empty before the first frame.
        const uint64_t lead = p.chapters.empty() ? 0 : p.chapters.back().frame + kSeekBarLead;
        bar.end = std::max({bar.reached, bar.frame, lead, uint64_t{1}});
    }
    // The chapters are in the order of their frames.
    std::size_t n = 0;
    while (n < p.chapters.size() && p.chapters[n].frame <= bar.end) ++n;
    // A view into the player's own chapters, not a copy: changing that list while the bar is in
    // use would leave the marks dangling.
    bar.marks = std::span<const Chapter>(p.chapters).first(n);
    return bar;
}

namespace {

// Products of a frame and a position stay below 2^64: no bar is wider than
// this, and no take longer than kMaxFrameNumber.
constexpr int64_t kMaxWidth = int64_t{1} << 24;

// The bar's span in frames (at least 1) and the track's in units.
uint64_t frame_span(const SeekBar& bar) {
    return std::min<uint64_t>(bar.end, kMaxFrameNumber) - 1;
}
uint64_t unit_span(int64_t width) {
    return static_cast<uint64_t>(std::min(width, kMaxWidth) - 1);
}

}  // namespace

int64_t seek_bar_position(const SeekBar& bar, uint64_t frame, int64_t width) {
    // A track of one unit or a bar of one frame has a span of 0, which the divisions here and in
    // seek_bar_frame could not take.
    if (width <= 1 || bar.end <= 1) return 0;
    const uint64_t span = frame_span(bar);
    const uint64_t f = std::min<uint64_t>(std::max<uint64_t>(frame, 1) - 1, span);
    // Half the divisor is added first to round to nearest. With end 101 and width 201, frame 51
    // gives (50 x 200 + 50) / 100 = 100, and position 100 maps back to frame 51.
    return static_cast<int64_t>((f * unit_span(width) + span / 2) / span);
}

uint64_t seek_bar_frame(const SeekBar& bar, int64_t position, int64_t width) {
    if (width <= 1 || bar.end <= 1) return 1;
    const uint64_t w = unit_span(width);
    // Clamped while still signed: a pointer left of the track would otherwise wrap to a huge
    // unsigned position.
    const auto p = static_cast<uint64_t>(std::clamp<int64_t>(position, 0, static_cast<int64_t>(w)));
    return 1 + (p * frame_span(bar) + w / 2) / w;
}

int64_t seek_bar_reach(int64_t width) {
    return 2 + std::max<int64_t>(width, 0) / 200;
}

const Chapter* seek_bar_mark_at(const SeekBar& bar, int64_t position, int64_t width) {
    const Chapter* nearest = nullptr;
    // One more than the reach, so that the strict comparison below still accepts a mark exactly at
    // the reach (7 units on a track of 1000). On a tie the earlier chapter stays.
    int64_t best = seek_bar_reach(width) + 1;
    for (const Chapter& c : bar.marks) {
        const int64_t d = std::abs(seek_bar_position(bar, c.frame, width) - position);
        if (d < best) {
            best = d;
            nearest = &c;
        }
    }
    return nearest;
}

uint64_t seek_bar_target(const SeekBar& bar, int64_t position, int64_t width) {
    if (const Chapter* c = seek_bar_mark_at(bar, position, width)) return c->frame;
    return seek_bar_frame(bar, position, width);
}

bool seek_bar_shown(const PlayerState& p, int64_t pointer_moved_ns, int64_t now_ns) {
    if (p.paused || p.scrubbing) return true;
    return pointer_moved_ns != 0 && now_ns - pointer_moved_ns < kSeekBarLingerNs;
}

SeekBarGeometry seek_bar_geometry(const PictureRect& picture) {
    SeekBarGeometry g;
    const int band_h = std::clamp(picture.h / 14, 18, 72);
    // A picture lower than the 18 pixel minimum gives its whole height to the band, so the band
    // never sticks out above it.
    g.band = {picture.x, picture.y + picture.h - std::min(band_h, picture.h), picture.w,
              std::min(band_h, picture.h)};
    // For a 640 x 480 picture at the origin the band is 34 high from y 446, the margin 17, and the
    // track 606 x 4 at (17, 461).
    const int margin = std::min(band_h / 2, picture.w / 4);
    const int track_h = std::max(3, band_h / 7);
    g.track = {picture.x + margin, g.band.y + (g.band.h - track_h) / 2,
               std::max(picture.w - 2 * margin, 1), track_h};
    return g;
}

bool on_seek_bar(const SeekBarGeometry& g, int x, int y) {
    // The right and bottom edges are exclusive.
    return x >= g.band.x && x < g.band.x + g.band.w && y >= g.band.y && y < g.band.y + g.band.h;
}

std::string seek_bar_label(const SeekBar& bar, int64_t position, int64_t width) {
    const Chapter* mark = seek_bar_mark_at(bar, position, width);
    const uint64_t frame = mark != nullptr ? mark->frame : seek_bar_frame(bar, position, width);
    const Chapter* in = mark != nullptr ? mark : chapter_at(bar.marks, frame);
    std::string text;
    if (in != nullptr) {
        text += in->name;
        text += " \u00b7 ";
    }
    text += "frame ";
    text += std::to_string(frame);
    text += " \u00b7 ";
    text += format_show_time(retrace_time(frame));
    return text;
}

}  // namespace korva
