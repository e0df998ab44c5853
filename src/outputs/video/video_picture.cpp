/*
 * Keeps one current picture as YUV planes and copies only its stale rows into the caller's
 * buffers. After open, each update has the scaler draw into an RGB picture, converts the rows it
 * reports as changed and stamps their row pairs with the update's number. fill compares those
 * stamps with the number a buffer last held, so several buffers can lag by different amounts.
 */
#include "outputs/video/video_picture.h"

#include <algorithm>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace korva::video {

// `out` needs room for 2 * count bytes and must not overlap `in`.
void double_bytes(uint8_t* out, const uint8_t* in, std::size_t count) {
    std::size_t i = 0;
#if defined(__SSE2__)
    for (; i + 16 <= count; i += 16) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + i));
        // Interleaving a register with itself turns a, b, c into a, a, b, b, c, c; the low half
        // gives the first 16 output bytes, the high half the next 16.
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 2 * i), _mm_unpacklo_epi8(v, v));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 2 * i + 16), _mm_unpackhi_epi8(v, v));
    }
#endif
    // The tail of under 16 bytes, or everything without SSE2: of 20 bytes, the last 4 go to
    // out[32] to out[39].
    for (; i < count; ++i) {
        out[2 * i] = in[i];
        out[2 * i + 1] = in[i];
    }
}

bool VideoPicture::open(int width, int height, std::string& error) {
    width_ = width;
    height_ = height;
    const PictureRect full = fit_picture(width, height);
    // Half width keeps every chroma sample's pair of output pixels within
    // one source pixel only if a source pixel is a multiple of 4 pixels wide
    // and starts on a multiple of 4.
    const bool half = full.w % (4 * kPictureWidth) == 0 && full.x % 4 == 0 && width % 4 == 0;
    // Only the width is halved: 1280 x 960 gives a made width of 640 and a rectangle of 640 x 960.
    factor_ = half ? 2 : 1;
    made_width_ = width / factor_;
    rect_ = {full.x / factor_, full.y, full.w / factor_, full.h};
    configure_scaler(scaler_, rect_.w, rect_.h, kBgr0);
    // The scaler draws only inside rect_, so the bars keep this zero, which is black.
    rgb_.assign(static_cast<std::size_t>(made_width_) * static_cast<std::size_t>(height), 0);
    const auto luma = static_cast<std::size_t>(made_width_) * static_cast<std::size_t>(height);
    y_.assign(luma, 0);
    u_.assign(luma / 4, 0);
    v_.assign(luma / 4, 0);
    changed_at_.assign(static_cast<std::size_t>(height / 2), 0);
    updates_ = 0;
    return to_yuv_.open(made_width_, height, error);
}

void VideoPicture::update(const uint8_t* visible, const uint8_t* dac) {
    // The scaler gets the picture's top left corner but the stride of the whole buffer, so its
    // rows step over the side bars.
    uint32_t* origin = rgb_.data() + static_cast<std::size_t>(rect_.y) * made_width_ + rect_.x;
    spans_.clear();
    update_picture(scaler_, visible, dac, reinterpret_cast<uint8_t*>(origin), made_width_ * 4,
                   spans_);
    // The scaler counts rows from the top of rect_; the converter and changed_at_ count from the
    // top of the whole picture.
    for (RowSpan& span : spans_) span.first += rect_.y;
    const int chroma_width = made_width_ / 2;
    to_yuv_.convert_changed(
        rgb_.data(), spans_,
        {{y_.data(), u_.data(), v_.data()}, {made_width_, chroma_width, chroma_width}});
    ++updates_;
    if (updates_ == 1) {
        // The first conversion is of the whole picture.
        std::fill(changed_at_.begin(), changed_at_.end(), updates_);
        return;
    }
    const int pairs = height_ / 2;
    for (const RowSpan& span : spans_) {
        // A span of 4 rows from row 5 covers rows 5 to 8, hence pairs 2 to 4. A pair touched in
        // one row is stamped whole, as its chroma row belongs to both.
        const int first = std::max(0, span.first / 2);
        const int last = std::min(pairs - 1, (span.first + span.count - 1) / 2);
        for (int j = first; j <= last; ++j) changed_at_[static_cast<std::size_t>(j)] = updates_;
    }
}

void VideoPicture::fill(const YuvPlanes& out, uint64_t& held) const {
    const int chroma_width = made_width_ / 2;
    const auto row = [&](uint8_t* dst, const uint8_t* src, int count) {
        if (factor_ == 2) {
            double_bytes(dst, src, static_cast<std::size_t>(count));
        } else {
            std::memcpy(dst, src, static_cast<std::size_t>(count));
        }
    };
    for (int j = 0; j < height_ / 2; ++j) {
        // With `held` at 3, a pair stamped 3 is skipped and one stamped 5 is copied; 0 copies
        // every pair.
        if (held != 0 && changed_at_[static_cast<std::size_t>(j)] <= held) continue;
        for (int y = 2 * j; y < 2 * j + 2; ++y) {
            row(out.data[0] + static_cast<std::ptrdiff_t>(y) * out.stride[0],
                y_.data() + static_cast<std::ptrdiff_t>(y) * made_width_, made_width_);
        }
        for (int p = 1; p < 3; ++p) {
            const std::vector<uint8_t>& plane = p == 1 ? u_ : v_;
            row(out.data[p] + static_cast<std::ptrdiff_t>(j) * out.stride[p],
                plane.data() + static_cast<std::ptrdiff_t>(j) * chroma_width, chroma_width);
        }
    }
    held = updates_;
}

}  // namespace korva::video
