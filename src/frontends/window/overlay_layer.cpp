/*
 * Lays out what is drawn over the picture (seek bar, help panel, message lines) and blends it into
 * a buffer of 32-bit pixels. compose_overlay builds a list of items, each a plain rectangle or a
 * pointer to a rendered piece of text, and a list of the areas they take up; draw_overlay then
 * goes through the items in that order, so a later one covers an earlier one. Sizes of text and
 * boxes follow from the picture's rectangle. The overlay only points to its text sprites, so these
 * have to live until it has been drawn.
 */
#include "frontends/window/overlay_layer.h"

#include <algorithm>
#include <string>

#include "player/overlay.h"

namespace korva {

namespace {

constexpr TextColour kHeading{255, 191, 38};  // amber
constexpr TextColour kKey{255, 255, 255};
constexpr TextColour kEffect{190, 235, 190};
constexpr TextColour kMessage{255, 255, 255};
constexpr TextColour kError{255, 130, 115};
constexpr TextColour kRec{255, 72, 60};

// The picture keeps the rest of the weight: 55 of 255 under the help panel, 105 of 255 behind a
// line at full strength.
constexpr uint8_t kPanelShade = 200;  // of 255: how dark the help panel makes the picture
constexpr uint8_t kBoxShade = 150;    // behind each line of the display

// The help panel, centred on the picture, in the largest text that lets
// it fit within 94% of the picture's width and 90% of its height (in a
// very small window, too small to read, but never past the picture).
void compose_help(TextRenderer& text, const PictureRect& pic, Overlay& out) {
    constexpr int kSmallest = 2;
    const std::vector<HelpLine> lines = help_lines();
    const auto n = static_cast<int>(lines.size());
    // The size found for a picture of this size is kept in the renderer, so the search is done
    // once for each width and height. Otherwise it starts from an estimate by height: n lines of
    // about 1.17 times the size and two margins of 0.8. For 720 pixels and 20 lines that is 648 /
    // 25, so 25.
    const auto known = text.fitted_sizes.find({pic.w, pic.h});
    int size = known != text.fitted_sizes.end()
                   ? known->second
                   : std::max(kSmallest, static_cast<int>(pic.h * 0.9 / (n * 1.17 + 1.6)));
    int keys_w = 0, effect_w = 0, skip = 0, pad = 0, gap = 0, width = 0, height = 0;
    // Text widths do not grow exactly with the size, so each try is measured anew. The loop also
    // runs for a remembered size, because the widths and the line height it finds are needed
    // below.
    for (int attempt = 0; attempt < 8; ++attempt) {
        keys_w = effect_w = 0;
        int heading_w = 0;
        for (const HelpLine& l : lines) {
            // A heading runs across both columns, so it is measured apart and does not push the
            // column of effects to the right.
            if (l.heading()) {
                heading_w = std::max(heading_w, text_width(text, l.keys, size, true));
            } else if (!l.keys.empty()) {
                keys_w = std::max(keys_w, text_width(text, l.keys, size, true));
                effect_w = std::max(effect_w, text_width(text, l.effect, size, false));
            }
        }
        skip = line_skip(text, size);
        pad = size * 4 / 5;
        gap = size * 6 / 5;
        width = 2 * pad + std::max(keys_w + gap + effect_w, heading_w);
        height = 2 * pad + n * skip;
        const double fits = std::min(pic.w * 0.94 / width, pic.h * 0.9 / height);
        if (fits >= 1.0 || size <= kSmallest) break;
        // Shrinks by the ratio that is lacking, but by at least 1, so that rounding cannot hold it
        // at the same size: at 25 with a ratio of 0.75 the next try is 18.
        size = std::max(kSmallest, std::min(size - 1, static_cast<int>(size * fits)));
    }
    text.fitted_sizes[{pic.w, pic.h}] = size;
    const SDL_Rect panel{pic.x + (pic.w - width) / 2, pic.y + (pic.h - height) / 2, width, height};
    out.items.push_back({panel, nullptr, kPanelShade});
    out.areas.push_back(panel);
    int y = panel.y + pad;
    for (const HelpLine& l : lines) {
        const int x = panel.x + pad;
        if (l.heading()) {
            if (const TextSprite* s = render_text(text, l.keys, size, true, kHeading)) {
                out.items.push_back({{x, y, s->w, s->h}, s, 255});
            }
        } else if (!l.keys.empty()) {
            if (const TextSprite* s = render_text(text, l.keys, size, true, kKey)) {
                out.items.push_back({{x, y, s->w, s->h}, s, 255});
            }
            if (const TextSprite* s = render_text(text, l.effect, size, false, kEffect)) {
                out.items.push_back({{x + keys_w + gap, y, s->w, s->h}, s, 255});
            }
        }
        // Moves on for every line, so one without keys leaves an empty row and text that could not
        // be rendered does not shift those after it.
        y += skip;
    }
}

// A line of the display in a dark box; returns the box.
SDL_Rect boxed_line(Overlay& out, const TextSprite* s, int x, int y, int pad_x, int height,
                    uint8_t alpha) {
    // The alpha fades box and text together: at 128 the box is drawn with 150 * 128 / 255 = 75.
    // The box goes in before its text, which would otherwise be darkened by it.
    const SDL_Rect box{x, y, s->w + 2 * pad_x, height};
    out.items.push_back({box, nullptr, static_cast<uint8_t>(kBoxShade * alpha / 255)});
    out.items.push_back({{x + pad_x, y + (height - s->h) / 2, s->w, s->h}, s, alpha});
    out.areas.push_back(box);
    return box;
}

// Messages are stacked from the top left, the recording sign stands at the top right. For a
// picture 720 high the text size is 27, the margin 18 and the padding 12; the limits of 11 and 64
// take over for very small and very large pictures.
void compose_osd(TextRenderer& text, const PictureRect& pic, const OsdView& osd, Overlay& out) {
    const int size = std::clamp(pic.h / 26, 11, 64);
    const int margin = size * 7 / 10;
    const int pad_x = size * 9 / 20;
    const int height = line_skip(text, size) + size / 5;
    const int spacing = size / 4;
    int y = pic.y + margin;
    for (const OsdLine& line : osd.lines) {
        const TextColour colour = line.slot == OsdSlot::kError ? kError : kMessage;
        const TextSprite* s = render_text(text, line.text, size, false, colour);
        // Skipped before y moves on, so a line that cannot be rendered leaves no gap.
        if (s == nullptr) continue;
        boxed_line(out, s, pic.x + margin, y, pad_x, height, line.alpha);
        y += height + spacing;
    }
    if (osd.recording) {
        if (const TextSprite* s = render_text(text, "\u25cf REC", size, true, kRec)) {
            // Has to be the same width that boxed_line computes, or the box would not end at the
            // right margin.
            const int w = s->w + 2 * pad_x;
            boxed_line(out, s, pic.x + pic.w - margin - w, pic.y + margin, pad_x, height, 255);
        }
    }
}

// The seek bar's colours: the track, the take so far over it, the chapters'
// marks and the frame on screen.
constexpr TextColour kTrack{255, 255, 255};
constexpr TextColour kTake{120, 170, 255};
constexpr TextColour kMark{255, 204, 102};
constexpr TextColour kHead{255, 255, 255};

// The seek bar over the picture's bottom: a dark band, the track, the take
// so far, a mark where each chapter begins, the frame on screen, and over
// the band, where the pointer is on it, what lies under it.
void compose_seek_bar(TextRenderer& text, const PictureRect& pic, const SeekBarShown& shown,
                      Overlay& out) {
    const SeekBarGeometry g = seek_bar_geometry(pic);
    const SeekBar& bar = shown.bar;
    const auto rect = [](const PictureRect& r) { return SDL_Rect{r.x, r.y, r.w, r.h}; };
    const SDL_Rect band = rect(g.band), track = rect(g.track);
    const auto at = [&](uint64_t frame) {
        return track.x + static_cast<int>(seek_bar_position(bar, frame, track.w));
    };
    out.items.push_back({band, nullptr, kBoxShade});
    out.areas.push_back(band);
    out.items.push_back({track, nullptr, 70, kTrack});
    // The + 1 takes in the pixel of the last frame reached: a position of 100 on the track gives a
    // width of 101. With nothing reached no take is drawn.
    const int take = at(bar.reached) + 1 - track.x;
    if (bar.reached > 0 && take > 0) {
        out.items.push_back({{track.x, track.y, take, track.h}, nullptr, 220, kTake});
    }
    const int mark_w = std::max(2, band.h / 18);
    const int mark_h = std::max(track.h + 4, band.h * 3 / 5);
    for (const Chapter& c : bar.marks) {
        out.items.push_back(
            {{at(c.frame) - mark_w / 2, band.y + (band.h - mark_h) / 2, mark_w, mark_h},
             nullptr,
             255,
             kMark});
    }
    // Wider and taller than the chapter marks and added after them, so the frame on screen stays
    // visible when it lies on a mark.
    const int head_w = std::max(3, band.h / 9);
    const int head_h = std::max(track.h + 6, band.h * 3 / 4);
    out.items.push_back(
        {{at(bar.frame) - head_w / 2, band.y + (band.h - head_h) / 2, head_w, head_h},
         nullptr,
         255,
         kHead});
    // Only the label needs a font; the bar above is already complete without one.
    if (!shown.pointer || !text_ready(text)) return;
    const std::string label = seek_bar_label(bar, shown.pointer_x - track.x, track.w);
    const int size = std::clamp(band.h * 9 / 20, 10, 40);
    const TextSprite* s = render_text(text, label, size, false, kMessage);
    if (s == nullptr) return;
    const int pad = size / 2;
    const int w = s->w + 2 * pad;
    const int h = line_skip(text, size) + size / 5;
    // Centred on the pointer but kept within the picture: for a picture from 0 to 960, a label 200
    // wide and the pointer at 930, x is 760 and not 830. The inner max is for a label wider than
    // the picture, where the upper limit would fall below the lower one, which std::clamp does not
    // allow.
    const int x = std::clamp(shown.pointer_x - w / 2, pic.x, std::max(pic.x, pic.x + pic.w - w));
    const SDL_Rect box{x, std::max(pic.y, band.y - h - size / 4), w, h};
    out.items.push_back({box, nullptr, kBoxShade});
    out.items.push_back({{box.x + pad, box.y + (h - s->h) / 2, s->w, s->h}, s, 255});
    out.areas.push_back(box);
}

// (c * (255 - a) + to * a) / 255, rounded, for one 8-bit channel.
inline uint32_t mix_channel(uint32_t c, uint32_t to, uint32_t a) {
    // Divides by 255 without a division; the three values must be at most 255. For c = 100, to =
    // 0, a = 150, v is 10628 and the result (10628 + 41) >> 8 = 41, as 10500 / 255 rounds to.
    const uint32_t v = c * (255 - a) + to * a + 128;
    return (v + (v >> 8)) >> 8;
}

}  // namespace

Overlay compose_overlay(TextRenderer& text, const PictureRect& picture, bool help,
                        const OsdView& osd, const SeekBarShown* bar) {
    Overlay out;
    // A picture without an area gets an empty overlay.
    if (picture.w <= 0 || picture.h <= 0) return out;
    // Comes before the check for a font, so the seek bar is shown even when no text can be.
    if (bar != nullptr) compose_seek_bar(text, picture, *bar, out);
    // Nothing to show is the common case, every frame: no font is touched.
    if ((!help && osd.empty()) || !text_ready(text)) return out;
    if (help) {
        compose_help(text, picture, out);
        out.help = true;
    }
    compose_osd(text, picture, osd, out);
    return out;
}

// `ox` and `oy` are where the buffer's first pixel lies in the coordinates of the items, so a
// buffer may cover just a part of them. `pitch` is in bytes, and pixels are 32 bits with 8-bit
// channels at the shifts of `layout`.
void draw_overlay(const Overlay& overlay, uint8_t* pixels, int pitch, int ox, int oy, int width,
                  int height, const PixelLayout& layout) {
    // Added to every pixel written, as the blend rebuilds only the three colours and would leave
    // the alpha bits at 0.
    const uint32_t opaque = layout.alpha_mask;
    for (const OverlayItem& item : overlay.items) {
        // In the buffer's own pixels.
        const SDL_Rect r{item.rect.x - ox, item.rect.y - oy, item.rect.w, item.rect.h};
        // Clipped to the buffer, while the text's pixels are still counted from r: with r.x at -5
        // drawing starts at column 0 and reads the sprite from its column 5.
        const int x0 = std::max(r.x, 0), y0 = std::max(r.y, 0);
        const int x1 = std::min(r.x + r.w, width);
        const int y1 = std::min(r.y + r.h, height);
        if (x0 >= x1 || y0 >= y1 || item.alpha == 0) continue;
        if (item.text == nullptr) {
            const uint32_t a = item.alpha;
            const TextColour c = item.colour;
            for (int y = y0; y < y1; ++y) {
                auto* row =
                    reinterpret_cast<uint32_t*>(pixels + static_cast<std::ptrdiff_t>(y) * pitch);
                for (int x = x0; x < x1; ++x) {
                    const uint32_t p = row[x];
                    row[x] =
                        mix_channel((p >> layout.red_shift) & 255, c.r, a) << layout.red_shift |
                        mix_channel((p >> layout.green_shift) & 255, c.g, a) << layout.green_shift |
                        mix_channel((p >> layout.blue_shift) & 255, c.b, a) << layout.blue_shift |
                        opaque;
                }
            }
            continue;
        }
        const SDL_Surface* s = item.text->surface;
        for (int y = y0; y < y1; ++y) {
            auto* row =
                reinterpret_cast<uint32_t*>(pixels + static_cast<std::ptrdiff_t>(y) * pitch);
            const auto* src =
                reinterpret_cast<const uint32_t*>(static_cast<const uint8_t*>(s->pixels) +
                                                  static_cast<std::ptrdiff_t>(y - r.y) * s->pitch);
            for (int x = x0; x < x1; ++x) {
                const uint32_t t = src[x - r.x];  // ARGB8888
                // The glyph's own coverage times the item's alpha, rounded: 200 and 128 give 100.
                // The colour is already in the sprite, so item.colour plays no part for text.
                const uint32_t a = ((t >> 24) * item.alpha + 127) / 255;
                if (a == 0) continue;
                const uint32_t p = row[x];
                auto mix = [&](int shift, uint32_t from) {
                    const uint32_t d = (p >> shift) & 255;
                    return ((d * (255 - a) + from * a + 127) / 255) << shift;
                };
                row[x] = mix(layout.red_shift, (t >> 16) & 255) |
                         mix(layout.green_shift, (t >> 8) & 255) | mix(layout.blue_shift, t & 255) |
                         opaque;
            }
        }
    }
}

}  // namespace korva
