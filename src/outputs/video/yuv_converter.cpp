#include "outputs/video/yuv_converter.h"

extern "C" {
#include <libavutil/error.h>
#include <libavutil/frame.h>
#include <libavutil/opt.h>
#include <libswscale/swscale.h>
}

#include <algorithm>
#include <cstring>

namespace korva::video {

namespace {

// Rows converted beyond a band of changed rows on each side (even).
constexpr int kBandMargin = 8;

struct SwsFree {
    void operator()(SwsContext* s) const { sws_freeContext(s); }
};
struct FrameFree {
    void operator()(AVFrame* f) const { av_frame_free(&f); }
};
using SwsPtr = std::unique_ptr<SwsContext, SwsFree>;
using FramePtr = std::unique_ptr<AVFrame, FrameFree>;

SwsPtr make_converter(int width, int height, AVPixelFormat from, AVPixelFormat to) {
    SwsPtr sws(sws_alloc_context());
    if (!sws) return sws;
    av_opt_set_int(sws.get(), "srcw", width, 0);
    av_opt_set_int(sws.get(), "srch", height, 0);
    av_opt_set_int(sws.get(), "src_format", from, 0);
    av_opt_set_int(sws.get(), "dstw", width, 0);
    av_opt_set_int(sws.get(), "dsth", height, 0);
    av_opt_set_int(sws.get(), "dst_format", to, 0);
    av_opt_set_int(sws.get(), "sws_flags", SWS_BILINEAR, 0);
    if (sws_init_context(sws.get(), nullptr, nullptr) < 0) sws.reset();
    return sws;
}

FramePtr make_frame(int width, int height, AVPixelFormat format) {
    FramePtr f(av_frame_alloc());
    if (!f) return f;
    f->format = format;
    f->width = width;
    f->height = height;
    if (av_frame_get_buffer(f.get(), 0) < 0) f.reset();
    return f;
}

}  // namespace

struct YuvConverter::Impl {
    int width = 0, height = 0;
    // Through packed 24-bit pixels, for which swscale has its fast unscaled
    // paths: together a fraction of the cost of converting 32-bit pixels.
    SwsPtr to_packed, to_yuv;
    FramePtr packed;   // the picture in 24-bit pixels
    FramePtr scratch;  // bands of rows in YUV
    bool converted = false;

    // Rows [y0, y1), both even, into `out`.
    void band(const uint32_t* rgb, int y0, int y1, const YuvPlanes& out) {
        const int h = y1 - y0;
        const uint8_t* src[1] = {reinterpret_cast<const uint8_t*>(rgb) +
                                 static_cast<std::ptrdiff_t>(y0) * width * 4};
        const int src_stride[1] = {width * 4};
        uint8_t* mid[1] = {packed->data[0] + static_cast<std::ptrdiff_t>(y0) * packed->linesize[0]};
        sws_scale(to_packed.get(), src, src_stride, 0, h, mid, packed->linesize);
        const uint8_t* mid_in[1] = {mid[0]};
        uint8_t* dst[3] = {out.data[0] + static_cast<std::ptrdiff_t>(y0) * out.stride[0],
                           out.data[1] + static_cast<std::ptrdiff_t>(y0 / 2) * out.stride[1],
                           out.data[2] + static_cast<std::ptrdiff_t>(y0 / 2) * out.stride[2]};
        sws_scale(to_yuv.get(), mid_in, packed->linesize, 0, h, dst, out.stride);
    }

    // The changed rows [y0, y1) (both even). The converter's chroma rows take
    // in the rows around their own, and it treats the edges of what it is
    // given as the picture's: so a band is converted with a margin of rows
    // on both sides, into `scratch`, and only its own rows are kept.
    void rows(const uint32_t* rgb, int y0, int y1, const YuvPlanes& out) {
        const YuvPlanes s{{scratch->data[0], scratch->data[1], scratch->data[2]},
                          {scratch->linesize[0], scratch->linesize[1], scratch->linesize[2]}};
        band(rgb, std::max(0, y0 - kBandMargin), std::min(height, y1 + kBandMargin), s);
        for (int p = 0; p < 3; ++p) {
            const int shift = p == 0 ? 0 : 1;
            for (int y = y0 >> shift; y < y1 >> shift; ++y) {
                std::memcpy(out.data[p] + static_cast<std::ptrdiff_t>(y) * out.stride[p],
                            s.data[p] + static_cast<std::ptrdiff_t>(y) * s.stride[p],
                            static_cast<std::size_t>(width >> shift));
            }
        }
    }
};

YuvConverter::YuvConverter() : impl_(std::make_unique<Impl>()) {}
YuvConverter::~YuvConverter() = default;

bool YuvConverter::open(int width, int height, std::string& error) {
    Impl& m = *impl_;
    m.width = width;
    m.height = height;
    m.to_packed = make_converter(width, height, AV_PIX_FMT_BGR0, AV_PIX_FMT_BGR24);
    m.to_yuv = make_converter(width, height, AV_PIX_FMT_BGR24, AV_PIX_FMT_YUV420P);
    m.packed = make_frame(width, height, AV_PIX_FMT_BGR24);
    m.scratch = make_frame(width, height, AV_PIX_FMT_YUV420P);
    if (!m.to_packed || !m.to_yuv || !m.packed || !m.scratch) {
        error = "cannot convert the picture to YUV";
        return false;
    }
    const int* rgb_coefficients = sws_getCoefficients(SWS_CS_DEFAULT);
    const int* bt709 = sws_getCoefficients(SWS_CS_ITU709);
    sws_setColorspaceDetails(m.to_yuv.get(), rgb_coefficients, 1, bt709, 0, 0, 1 << 16, 1 << 16);
    m.converted = false;
    return true;
}

void YuvConverter::convert_all(const uint32_t* rgb, const YuvPlanes& out) {
    impl_->band(rgb, 0, impl_->height, out);
    impl_->converted = true;
}

void YuvConverter::convert_changed(const uint32_t* rgb, std::span<const RowSpan> changed,
                                   const YuvPlanes& out) {
    Impl& m = *impl_;
    if (!m.converted) {
        convert_all(rgb, out);
        return;
    }
    // Runs widened to pairs of rows (a chroma row each); runs that would
    // share margins are converted together.
    int first = -1, end = -1;
    for (const RowSpan& span : changed) {
        const int a = std::max(0, span.first) & ~1;
        const int b = std::min((span.first + span.count + 1) & ~1, m.height);
        if (a >= b) continue;
        if (first >= 0 && a <= end + 2 * kBandMargin) {
            end = std::max(end, b);
            continue;
        }
        if (first >= 0) m.rows(rgb, first, end, out);
        first = a;
        end = b;
    }
    if (first >= 0) m.rows(rgb, first, end, out);
}

}  // namespace korva::video
