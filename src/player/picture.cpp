#include "player/picture.h"

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstring>

#include "core/pc/pc.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif
// Stores past the cache, where the processor has them.
#if defined(__SSE2__) && !defined(__EMSCRIPTEN__)
#define KORVA_STREAM_STORES 1
#else
#define KORVA_STREAM_STORES 0
#endif

namespace korva {

std::vector<AxisTap> make_axis(int source, int target) {
    std::vector<AxisTap> taps(static_cast<std::size_t>(std::max(target, 0)));
    if (source <= 0 || target <= 0) return taps;
    const int64_t factor = std::max(1, target / source);
    const int64_t enlarged = source * factor;
    for (int64_t x = 0; x < target; ++x) {
        // The centre of output pixel x on the enlarged axis, in 1/256 pixel,
        // measured from the centre of enlarged pixel 0.
        int64_t position = ((2 * x + 1) * enlarged * 128) / target - 128;
        position = std::max<int64_t>(position, 0);
        int64_t index = position >> 8;
        int64_t fraction = position & 255;
        if (index >= enlarged - 1) {
            index = enlarged - 1;
            fraction = 0;
        }
        AxisTap& tap = taps[static_cast<std::size_t>(x)];
        tap.a = static_cast<uint16_t>(index / factor);
        tap.b = static_cast<uint16_t>(std::min(index + 1, enlarged - 1) / factor);
        tap.weight = tap.a == tap.b ? 0 : static_cast<uint16_t>(fraction);
        if (tap.weight == 0) tap.b = tap.a;
    }
    return taps;
}

namespace {

#if !defined(__SSE2__)
uint64_t load64(const uint8_t* p) {
    uint64_t v;
    std::memcpy(&v, p, 8);
    return v;
}
#endif

// The blocks in which two rows differ.
BlockMask row_differences(const uint8_t* a, const uint8_t* b) {
    static_assert(kBlockWidth == 16, "a block is compared as 16 bytes");
    BlockMask blocks = 0;
    for (int i = 0; i < kRowBlocks; ++i) {
        const uint8_t* pa = a + i * kBlockWidth;
        const uint8_t* pb = b + i * kBlockWidth;
#if defined(__SSE2__)
        const __m128i va = _mm_loadu_si128(reinterpret_cast<const __m128i*>(pa));
        const __m128i vb = _mm_loadu_si128(reinterpret_cast<const __m128i*>(pb));
        const bool differ = _mm_movemask_epi8(_mm_cmpeq_epi8(va, vb)) != 0xFFFF;
#else
        const bool differ = ((load64(pa) ^ load64(pb)) | (load64(pa + 8) ^ load64(pb + 8))) != 0;
#endif
        blocks |= BlockMask{differ} << i;
    }
    return blocks;
}

}  // namespace

bool track_frame(FrameTracker& tracker, const uint8_t* frame, const uint8_t* dac) {
    const bool all = !tracker.valid || std::memcmp(tracker.shown_dac.data(), dac, 768) != 0;
    tracker.dac_changed = all;
    constexpr BlockMask kWholeRow = (BlockMask{1} << kRowBlocks) - 1;
    BlockMask any = 0;
    for (std::size_t r = 0; r < kPictureHeight; ++r) {
        const uint8_t* row = frame + r * kPictureWidth;
        uint8_t* shown = tracker.shown.data() + r * kPictureWidth;
        BlockMask blocks = all ? kWholeRow : row_differences(shown, row);
        if (tracker.any_forced) {
            blocks |= tracker.forced[r];
            tracker.forced[r] = 0;
        }
        tracker.blocks[r] = blocks;
        if (blocks != 0) std::memcpy(shown, row, kPictureWidth);
        any |= blocks;
    }
    if (all) std::memcpy(tracker.shown_dac.data(), dac, 768);
    tracker.valid = true;
    tracker.any_forced = false;
    return any != 0;
}

void build_palette_lut(std::array<uint32_t, 256>& lut, const uint8_t* dac,
                       const PixelLayout& layout) {
    for (int i = 0; i < 256; ++i) {
        lut[static_cast<std::size_t>(i)] =
            (uint32_t{dac_to_8bit(dac[i * 3])} << layout.red_shift) |
            (uint32_t{dac_to_8bit(dac[i * 3 + 1])} << layout.green_shift) |
            (uint32_t{dac_to_8bit(dac[i * 3 + 2])} << layout.blue_shift) | layout.alpha_mask;
    }
}

void blend_row_portable(uint32_t* out, const uint32_t* a, const uint32_t* b, std::size_t count,
                        uint32_t weight) {
    for (std::size_t x = 0; x < count; ++x) out[x] = blend_pixels(a[x], b[x], weight);
}

void blend_row(uint32_t* out, const uint32_t* a, const uint32_t* b, std::size_t count,
               uint32_t weight) {
#if defined(__SSE2__)
    // blend_pixels works on each 8-bit channel alone, (a * (256 - w) + b * w) >> 8,
    // which never exceeds 16 bits: eight channels (two pixels) to a register half.
    const __m128i keep = _mm_set1_epi16(static_cast<int16_t>(256 - weight));
    const __m128i share = _mm_set1_epi16(static_cast<int16_t>(weight));
    const __m128i zero = _mm_setzero_si128();
    std::size_t x = 0;
    for (; x + 4 <= count; x += 4) {
        const __m128i pa = _mm_loadu_si128(reinterpret_cast<const __m128i*>(a + x));
        const __m128i pb = _mm_loadu_si128(reinterpret_cast<const __m128i*>(b + x));
        if (_mm_movemask_epi8(_mm_cmpeq_epi32(pa, pb)) == 0xFFFF) {
            // A blend of a pixel with itself is that pixel.
            _mm_storeu_si128(reinterpret_cast<__m128i*>(out + x), pa);
            continue;
        }
        const __m128i lo =
            _mm_srli_epi16(_mm_add_epi16(_mm_mullo_epi16(_mm_unpacklo_epi8(pa, zero), keep),
                                         _mm_mullo_epi16(_mm_unpacklo_epi8(pb, zero), share)),
                           8);
        const __m128i hi =
            _mm_srli_epi16(_mm_add_epi16(_mm_mullo_epi16(_mm_unpackhi_epi8(pa, zero), keep),
                                         _mm_mullo_epi16(_mm_unpackhi_epi8(pb, zero), share)),
                           8);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + x), _mm_packus_epi16(lo, hi));
    }
    blend_row_portable(out + x, a + x, b + x, count - x, weight);
#else
    blend_row_portable(out, a, b, count, weight);
#endif
}

namespace {

// The factor k when every output column x is a copy of source column x / k.
int whole_factor(const std::vector<AxisTap>& columns) {
    if (columns.empty() || columns.size() % kPictureWidth != 0) return 0;
    const std::size_t k = columns.size() / kPictureWidth;
    for (std::size_t x = 0; x < columns.size(); ++x) {
        if (columns[x].weight != 0 || columns[x].a != x / k) return 0;
    }
    return static_cast<int>(k);
}

// Output columns x0..x1 (inclusive) of one source row across, by the taps.
void expand_row(const PictureScaler& scaler, const uint8_t* src, uint32_t* out, int x0, int x1) {
    const uint32_t* lut = scaler.lut.data();
    const AxisTap* columns = scaler.columns.data();
    for (int x = x0; x <= x1; ++x) {
        const AxisTap& t = columns[x];
        out[x] =
            t.weight == 0 ? lut[src[t.a]] : blend_pixels(lut[src[t.a]], lut[src[t.b]], t.weight);
    }
}

// Calls `draw(first, count)` for each run of changed blocks in `blocks`,
// in source columns, left to right.
template <typename Draw>
void for_each_run(BlockMask blocks, Draw draw) {
    while (blocks != 0) {
        const int first = std::countr_zero(blocks);
        const int length = std::countr_one(blocks >> first);
        blocks &= ~(((BlockMask{1} << length) - 1) << first);
        draw(first * kBlockWidth, length * kBlockWidth);
    }
}

}  // namespace

void configure_scaler(PictureScaler& scaler, int width, int height, const PixelLayout& layout) {
    scaler.width = std::max(width, 1);
    scaler.height = std::max(height, 1);
    scaler.layout = layout;
    scaler.columns = make_axis(kPictureWidth, scaler.width);
    scaler.column_factor = whole_factor(scaler.columns);
    scaler.first_output.fill(scaler.width);
    scaler.last_output.fill(-1);
    int reached = 0;  // source columns below this have their first output
    for (int x = 0; x < static_cast<int>(scaler.columns.size()); ++x) {
        const AxisTap& t = scaler.columns[static_cast<std::size_t>(x)];
        for (; reached <= std::max(t.a, t.b); ++reached) scaler.first_output[reached] = x;
    }
    int left = kPictureWidth - 1;  // source columns above this have their last output
    for (int x = static_cast<int>(scaler.columns.size()) - 1; x >= 0; --x) {
        const AxisTap& t = scaler.columns[static_cast<std::size_t>(x)];
        for (; left >= std::min(t.a, t.b); --left) scaler.last_output[left] = x;
    }
    scaler.rows = make_axis(kPictureHeight, scaler.height);
    // Rows across at source width at a whole factor (see draw_whole_columns).
    const std::size_t across = scaler.column_factor != 0 ? kPictureWidth : scaler.width;
    scaler.expanded.assign(across * kPictureHeight, 0);
    scaler.tracker.valid = false;
}

namespace {

#if defined(__SSE2__)
void store_cached(__m128i* d, __m128i v) {
    _mm_storeu_si128(d, v);
}

// Source pixels x.. in fours, each K (1, 2 or 3) times in a row, stored by
// `Store` from `dst` on; x and dst are left after the last four.
template <int K, void (*Store)(__m128i*, __m128i)>
void widen_fours(uint32_t*& dst, const uint32_t* src, std::size_t& x, std::size_t count) {
    for (; x + 4 <= count; x += 4, dst += 4 * K) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + x));
        auto* d = reinterpret_cast<__m128i*>(dst);
        if constexpr (K == 1) {
            Store(d, v);
        } else if constexpr (K == 2) {
            Store(d, _mm_unpacklo_epi32(v, v));
            Store(d + 1, _mm_unpackhi_epi32(v, v));
        } else {
            Store(d, _mm_shuffle_epi32(v, _MM_SHUFFLE(1, 0, 0, 0)));
            Store(d + 1, _mm_shuffle_epi32(v, _MM_SHUFFLE(2, 2, 1, 1)));
            Store(d + 2, _mm_shuffle_epi32(v, _MM_SHUFFLE(3, 3, 3, 2)));
        }
    }
}

template <void (*Store)(__m128i*, __m128i)>
void widen_fours(uint32_t*& dst, const uint32_t* src, std::size_t& x, std::size_t count, int k) {
    switch (k) {
        case 1:
            widen_fours<1, Store>(dst, src, x, count);
            break;
        case 2:
            widen_fours<2, Store>(dst, src, x, count);
            break;
        case 3:
            widen_fours<3, Store>(dst, src, x, count);
            break;
        default:
            break;
    }
}
#endif

// Writes each of `count` pixels `k` times in a row.
void widen(uint32_t* dst, const uint32_t* src, std::size_t count, int k) {
    std::size_t x = 0;
#if defined(__SSE2__)
    widen_fours<store_cached>(dst, src, x, count, k);
#endif
    if (k == 1) {
        std::memcpy(dst, src + x, (count - x) * sizeof(uint32_t));
        return;
    }
    for (; x < count; ++x, dst += k) std::fill(dst, dst + k, src[x]);
}

// As widen, with stores that bypass the cache (see stream_output). The
// processor joins them into whole lines of memory. At factors 1 to 3 the
// pixels go four source pixels at a time once one of them starts on a
// 16-byte boundary, and one at a time before that and after.
#if KORVA_STREAM_STORES
void store_streamed(__m128i* d, __m128i v) {
    _mm_stream_si128(d, v);
}

uint32_t* stream_pixel(uint32_t* dst, uint32_t value, int k) {
    const auto v = std::bit_cast<int32_t>(value);
    for (int i = 0; i < k; ++i, ++dst) _mm_stream_si32(reinterpret_cast<int32_t*>(dst), v);
    return dst;
}
#endif

void widen_streaming(uint32_t* dst, const uint32_t* src, std::size_t count, int k) {
#if KORVA_STREAM_STORES
    std::size_t x = 0;
    if (k >= 1 && k <= 3) {
        // Where the output stands in a 16-byte group, in pixels; each
        // source pixel moves it on by k, and `head` pixels bring it to 0.
        const std::size_t phase = (reinterpret_cast<std::uintptr_t>(dst) / 4) % 4;
        const std::size_t head = k == 1           ? (4 - phase) % 4
                                 : k == 3         ? phase
                                 : phase % 2 == 0 ? phase / 2
                                                  : count;
        for (; x < std::min(head, count); ++x) dst = stream_pixel(dst, src[x], k);
        widen_fours<store_streamed>(dst, src, x, count, k);
    }
    for (; x < count; ++x) dst = stream_pixel(dst, src[x], k);
#else
    widen(dst, src, count, k);
#endif
}

void add_span(std::vector<RowSpan>& spans, int y, int x, int width) {
    RowSpan* last = spans.empty() ? nullptr : &spans.back();
    if (last != nullptr && last->first + last->count == y && last->x == x && last->width == width) {
        ++last->count;
    } else {
        spans.push_back({y, 1, x, width});
    }
}

#if KORVA_STREAM_STORES
// Asks for the address translations of the memory pages the picture lies
// in, all at once, before the frame is compared with the last one. A window
// surface is written after the program slept for most of a frame, when the
// translations have long left the processor's caches; looked up one at a
// time by the streamed stores, they cost more than drawing the pixels does,
// while prefetches look them up side by side, and are done by the time the
// changes are known.
void prefetch_pages(const PictureScaler& scaler, const uint8_t* pixels, int pitch) {
    constexpr std::uintptr_t kPage = 4096;
    const auto row_bytes = static_cast<std::uintptr_t>(scaler.width) * 4;
    std::uintptr_t next = 0;  // the first page not yet asked for
    for (int y = 0; y < scaler.height; ++y) {
        const auto start = reinterpret_cast<std::uintptr_t>(pixels + std::ptrdiff_t{y} * pitch);
        for (std::uintptr_t page = std::max(start / kPage, next);
             page <= (start + row_bytes - 1) / kPage; ++page) {
            // Written out: the compiler takes a prefetch for a statement
            // without effect, and drops the loop and the call to it.
            asm volatile("prefetcht2 (%0)" : : "r"(page * kPage));
            next = page + 1;
        }
    }
}
#endif

// At a whole factor k every output pixel of a row comes from one source
// column, so rows are kept across at source width (each source pixel once),
// blended there, and widened k times as they are written: the same pixels
// as widening first, for a k-th of the work.
bool draw_whole_columns(PictureScaler& scaler, const uint8_t* frame, uint8_t* pixels, int pitch,
                        std::vector<RowSpan>& spans) {
    const FrameTracker& tracker = scaler.tracker;
    const uint32_t* lut = scaler.lut.data();
    uint32_t* across = scaler.expanded.data();
    for (std::size_t r = 0; r < kPictureHeight; ++r) {
        const uint8_t* src = frame + r * kPictureWidth;
        uint32_t* out = across + r * kPictureWidth;
        for_each_run(tracker.blocks[r], [&](int c0, int count) {
            for (int c = c0; c < c0 + count; ++c) out[c] = lut[src[c]];
        });
    }

    const int k = scaler.column_factor;
    std::array<uint32_t, kPictureWidth> blended;
    bool drawn = false;
    for (int y = 0; y < scaler.height; ++y) {
        const AxisTap& t = scaler.rows[static_cast<std::size_t>(y)];
        const BlockMask blocks = tracker.blocks[t.a] | tracker.blocks[t.b];
        if (blocks == 0) continue;
        auto* row = reinterpret_cast<uint32_t*>(pixels + static_cast<std::ptrdiff_t>(y) * pitch);
        for_each_run(blocks, [&](int c0, int n) {
            const auto count = static_cast<std::size_t>(n);
            const uint32_t* a = across + std::size_t{t.a} * kPictureWidth + c0;
            if (t.weight != 0) {
                blend_row(blended.data(), a, across + std::size_t{t.b} * kPictureWidth + c0, count,
                          t.weight);
                a = blended.data();
            }
            if (scaler.stream_output) {
                widen_streaming(row + c0 * k, a, count, k);
            } else {
                widen(row + c0 * k, a, count, k);
            }
            add_span(spans, y, c0 * k, n * k);
        });
        drawn = true;
    }
    return drawn;
}

// Any other width: rows are widened by the column taps first, then blended.
bool draw_tapped_columns(PictureScaler& scaler, const uint8_t* frame, uint8_t* pixels, int pitch,
                         std::vector<RowSpan>& spans) {
    const auto width = static_cast<std::size_t>(scaler.width);
    const FrameTracker& tracker = scaler.tracker;
    // The output columns that read source columns c0..c0+count-1; none
    // when x1 < x0 (nothing of them is shown at this size).
    const auto to_output = [&](int c0, int count, int& x0, int& x1) {
        x0 = scaler.first_output[static_cast<std::size_t>(c0)];
        x1 = scaler.last_output[static_cast<std::size_t>(c0 + count - 1)];
        return x0 <= x1;
    };
    for (std::size_t r = 0; r < kPictureHeight; ++r) {
        for_each_run(tracker.blocks[r], [&](int c0, int count) {
            int x0 = 0, x1 = 0;
            if (to_output(c0, count, x0, x1)) {
                expand_row(scaler, frame + r * kPictureWidth, scaler.expanded.data() + r * width,
                           x0, x1);
            }
        });
    }

    bool drawn = false;
    for (int y = 0; y < scaler.height; ++y) {
        const AxisTap& t = scaler.rows[static_cast<std::size_t>(y)];
        const BlockMask blocks = tracker.blocks[t.a] | tracker.blocks[t.b];
        auto* row = reinterpret_cast<uint32_t*>(pixels + static_cast<std::ptrdiff_t>(y) * pitch);
        for_each_run(blocks, [&](int c0, int n) {
            int x0 = 0, x1 = 0;
            if (!to_output(c0, n, x0, x1)) return;
            const auto count = static_cast<std::size_t>(x1 - x0 + 1);
            const uint32_t* a = scaler.expanded.data() + std::size_t{t.a} * width + x0;
            if (t.weight == 0) {
                std::memcpy(row + x0, a, count * sizeof(uint32_t));
            } else {
                const uint32_t* b = scaler.expanded.data() + std::size_t{t.b} * width + x0;
                blend_row(row + x0, a, b, count, t.weight);
            }
            add_span(spans, y, x0, static_cast<int>(count));
            drawn = true;
        });
    }
    return drawn;
}

}  // namespace

void redraw_area(PictureScaler& scaler, int x, int y, int w, int h) {
    const int x0 = std::max(x, 0), y0 = std::max(y, 0);
    const int x1 = std::min(x + w, scaler.width), y1 = std::min(y + h, scaler.height);
    if (x0 >= x1 || y0 >= y1 || scaler.columns.empty() || scaler.rows.empty()) return;
    // The source pixels those output pixels are made from.
    int c0 = kPictureWidth, c1 = -1, r0 = kPictureHeight, r1 = -1;
    for (int ox = x0; ox < x1; ++ox) {
        const AxisTap& t = scaler.columns[static_cast<std::size_t>(ox)];
        c0 = std::min<int>(c0, std::min(t.a, t.b));
        c1 = std::max<int>(c1, std::max(t.a, t.b));
    }
    for (int oy = y0; oy < y1; ++oy) {
        const AxisTap& t = scaler.rows[static_cast<std::size_t>(oy)];
        r0 = std::min<int>(r0, std::min(t.a, t.b));
        r1 = std::max<int>(r1, std::max(t.a, t.b));
    }
    const int b0 = c0 / kBlockWidth, b1 = c1 / kBlockWidth;
    const BlockMask mask = ((BlockMask{1} << (b1 - b0 + 1)) - 1) << b0;
    for (int r = r0; r <= r1; ++r) scaler.tracker.forced[static_cast<std::size_t>(r)] |= mask;
    scaler.tracker.any_forced = true;
}

bool update_picture(PictureScaler& scaler, const uint8_t* frame, const uint8_t* dac,
                    uint8_t* pixels, int pitch, std::vector<RowSpan>& spans) {
#if KORVA_STREAM_STORES
    if (scaler.stream_output && scaler.column_factor != 0) prefetch_pages(scaler, pixels, pitch);
#endif
    if (!track_frame(scaler.tracker, frame, dac)) return false;
    if (scaler.tracker.dac_changed) build_palette_lut(scaler.lut, dac, scaler.layout);
    if (scaler.column_factor == 0) return draw_tapped_columns(scaler, frame, pixels, pitch, spans);
    const bool drawn = draw_whole_columns(scaler, frame, pixels, pitch, spans);
#if KORVA_STREAM_STORES
    // The streamed pixels are all in memory before anyone is told of them.
    if (scaler.stream_output) _mm_sfence();
#endif
    return drawn;
}

}  // namespace korva
