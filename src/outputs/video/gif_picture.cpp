/*
 * Turns successive indexed frames and their DAC colours into GIF pictures that carry only the
 * rectangle that changed. open() sets the size and blanks both canvases, and has to come before
 * next(). next() has the scaler update drawn_, compares that with shown_, settles the palette and
 * the transparent index, then writes one index per pixel of the rectangle. shown_ takes over those
 * pixels at the end, so the result of a call depends on the calls before it. ColorMap is the cache
 * that spares a search of the palette for a colour already matched.
 */
#include "outputs/video/gif_picture.h"

#include <algorithm>
#include <cstring>

#include "core/pc/pc.h"

namespace korva::video {

namespace {

constexpr uint32_t kColorMask = 0x00FFFFFF;

// Squared, without the root, as only the order of distances matters; the largest is 3 * 255 * 255
// = 195075. The top byte is ignored.
uint32_t distance(uint32_t a, uint32_t b) {
    const int dr = static_cast<int>((a >> 16) & 0xFF) - static_cast<int>((b >> 16) & 0xFF);
    const int dg = static_cast<int>((a >> 8) & 0xFF) - static_cast<int>((b >> 8) & 0xFF);
    const int db = static_cast<int>(a & 0xFF) - static_cast<int>(b & 0xFF);
    return static_cast<uint32_t>(dr * dr + dg * dg + db * db);
}

}  // namespace

// Keeps the grown capacity. Old values may stay behind, since a value is only read where its key
// is set.
void ColorMap::clear() {
    if (count_ == 0) return;
    std::fill(keys_.begin(), keys_.end(), kEmpty);
    count_ = 0;
}

// Linear probing: gives the slot that holds the colour or the first empty one on its path. The
// mask needs a power-of-two size, and the loop ends only because at() keeps half of the slots
// empty.
std::size_t ColorMap::slot(uint32_t color) const {
    const std::size_t mask = keys_.size() - 1;
    std::size_t i = (color * 0x9E3779B1u) >> 7 & mask;
    while (keys_[i] != kEmpty && keys_[i] != color) i = (i + 1) & mask;
    return i;
}

void ColorMap::grow() {
    std::vector<uint32_t> keys(keys_.size() * 2, kEmpty);
    std::vector<int32_t> values(values_.size() * 2, 0);
    // After the swap the members are the larger, empty tables and the locals hold the old entries,
    // so slot() already probes the new layout.
    keys.swap(keys_);
    values.swap(values_);
    for (std::size_t i = 0; i < keys.size(); ++i) {
        if (keys[i] == kEmpty) continue;
        const std::size_t at = slot(keys[i]);
        keys_[at] = keys[i];
        values_[at] = values[i];
    }
}

// A colour already present keeps its value and `value` is ignored. The reference holds until a
// later insertion grows the table.
int32_t& ColorMap::at(uint32_t color, int32_t value) {
    std::size_t i = slot(color);
    if (keys_[i] == kEmpty) {
        // At most half full: with 16 slots the ninth colour makes 18 > 16 and doubles them. The
        // slot found before is then void, as the mask has changed.
        if ((count_ + 1) * 2 > keys_.size()) {
            grow();
            i = slot(color);
        }
        keys_[i] = color;
        values_[i] = value;
        ++count_;
    }
    return values_[i];
}

const int32_t* ColorMap::find(uint32_t color) const {
    const std::size_t i = slot(color);
    return keys_[i] == kEmpty ? nullptr : &values_[i];
}

void GifPicture::open(int width, int height) {
    width_ = width;
    height_ = height;
    place_ = fit_picture(width, height);
    configure_scaler(scaler_, place_.w, place_.h, kGifPixels);
    const std::size_t n = static_cast<std::size_t>(width) * static_cast<std::size_t>(height);
    // Both canvases start equal, so borders the scaler never draws do not count as changed.
    drawn_.assign(n, kGifPixels.alpha_mask);
    shown_.assign(n, kGifPixels.alpha_mask);
    first_ = true;
    transparent_ = -1;
    indices_.clear();
}

// The smallest rectangle around every pixel whose colour differs from what
// the pictures so far show, within what the scaler drew again.
GifPicture::Rect GifPicture::changed_rect() const {
    // Starts inside out, so without spans the row loop does not run and the result stays empty.
    Rect around{width_, height_, 0, 0};
    for (const RowSpan& s : spans_) {
        around.x0 = std::min(around.x0, place_.x + s.x);
        around.x1 = std::max(around.x1, place_.x + s.x + s.width);
        around.y0 = std::min(around.y0, place_.y + s.first);
        around.y1 = std::max(around.y1, place_.y + s.first + s.count);
    }
    Rect r{width_, height_, 0, 0};
    for (int y = around.y0; y < around.y1; ++y) {
        const std::size_t row = static_cast<std::size_t>(y) * static_cast<std::size_t>(width_);
        const uint32_t* a = drawn_.data() + row;
        const uint32_t* b = shown_.data() + row;
        int x0 = around.x0;
        while (x0 < around.x1 && a[x0] == b[x0]) ++x0;
        if (x0 == around.x1) continue;
        // Needs no lower bound: the pixel at x0 is known to differ and stops it.
        int x1 = around.x1;
        while (a[x1 - 1] == b[x1 - 1]) --x1;
        r.x0 = std::min(r.x0, x0);
        r.x1 = std::max(r.x1, x1);
        r.y0 = std::min(r.y0, y);
        r.y1 = y + 1;
    }
    return r;
}

// The DAC as the palette, and an index the frame leaves unused as the
// transparent one: the one of the last picture while it stays unused, else
// preferably one whose colour another index has too.
void GifPicture::take_palette(const uint8_t* visible, const uint8_t* dac) {
    build_palette_lut(lut_, dac, kGifPixels);
    std::array<uint32_t, 256> palette{};
    for (std::size_t i = 0; i < 256; ++i) palette[i] = lut_[i] & kColorMask;
    std::array<bool, 256> used{};
    for (int i = 0; i < kDisplayBytes; ++i) used[visible[i]] = true;
    int transparent = -1;
    if (!first_) {
        if (transparent_ >= 0 && !used[static_cast<std::size_t>(transparent_)]) {
            transparent = transparent_;
        } else {
            for (int i = 255; i >= 0; --i) {
                const auto u = static_cast<std::size_t>(i);
                if (used[u]) continue;
                // True if a lower index has the same colour: with 0 and 200 both black and 200
                // unused, the search stops at 0, and 200 can be given up without losing black.
                // Without such a twin the highest unused index is taken; if all are used it stays
                // -1.
                const bool twin =
                    std::find(palette.begin(), palette.end(), palette[u]) != palette.begin() + i;
                if (transparent < 0 || twin) transparent = i;
                if (twin) break;
            }
        }
    }
    // The cached matches hold only for this palette and this transparent index.
    if (palette != palette_ || transparent != transparent_) indices_.clear();
    palette_ = palette;
    transparent_ = transparent;
}

// A colour's index: its own where the DAC has it, else the nearest one's.
uint8_t GifPicture::index_of(uint32_t color) {
    if (const int32_t* known = indices_.find(color)) return static_cast<uint8_t>(*known);
    int best = -1;
    uint32_t best_distance = 0;
    for (int i = 0; i < 256; ++i) {
        // A pixel given this index would let the earlier picture show through.
        if (i == transparent_) continue;
        const uint32_t d = distance(color, palette_[static_cast<std::size_t>(i)]);
        if (best < 0 || d < best_distance) {
            best = i;
            best_distance = d;
            if (d == 0) break;
        }
    }
    indices_.at(color, best);
    return static_cast<uint8_t>(best);
}

void GifPicture::next(const uint8_t* visible, const uint8_t* dac, GifFrame& out) {
    spans_.clear();
    uint32_t* origin = drawn_.data() + static_cast<std::size_t>(place_.y) * width_ + place_.x;
    update_picture(scaler_, visible, dac, reinterpret_cast<uint8_t*>(origin), width_ * 4, spans_);
    Rect r = first_ ? Rect{0, 0, width_, height_} : changed_rect();
    // Nothing changed: one pixel is still sent, so the picture is never of zero size.
    if (r.empty()) r = {0, 0, 1, 1};
    take_palette(visible, dac);

    out.x = r.x0;
    out.y = r.y0;
    out.width = r.x1 - r.x0;
    out.height = r.y1 - r.y0;
    out.pixels.resize(static_cast<std::size_t>(out.width) * static_cast<std::size_t>(out.height));
    out.transparent = transparent_;
    std::array<bool, 256> drawn_index{};
    uint8_t* to = out.pixels.data();
    // One above any masked colour, so the first drawn pixel is always looked up.
    uint32_t last = kColorMask + 1;
    uint8_t last_index = 0;
    for (int y = r.y0; y < r.y1; ++y) {
        const std::size_t row = static_cast<std::size_t>(y) * static_cast<std::size_t>(width_);
        const uint32_t* a = drawn_.data() + row;
        uint32_t* b = shown_.data() + row;
        for (int x = r.x0; x < r.x1; ++x) {
            if (transparent_ >= 0 && a[x] == b[x]) {
                *to++ = static_cast<uint8_t>(transparent_);
                continue;
            }
            const uint32_t c = a[x] & kColorMask;
            if (c != last) {
                last = c;
                last_index = index_of(c);
                drawn_index[last_index] = true;
            }
            *to++ = last_index;
        }
        // Keeps the exact colour, not the palette's nearest, so a pixel that was only approximated
        // does not count as changed next time.
        std::memcpy(b + r.x0, a + r.x0, static_cast<std::size_t>(r.x1 - r.x0) * 4);
    }
    out.palette = palette_;
    out.own_palette = false;
    if (first_) {
        table_ = palette_;
    } else {
        // Only indices really drawn matter: a DAC change in other entries still lets the picture
        // use the first one's table, which saves 768 bytes.
        for (std::size_t i = 0; i < 256; ++i) {
            if (drawn_index[i] && palette_[i] != table_[i]) out.own_palette = true;
        }
    }
    first_ = false;
}

}  // namespace korva::video
