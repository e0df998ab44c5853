// Reads a video file back with FFmpeg's own demuxers and decoders, as a
// player does: what its streams say, every picture (as 8-bit RGB) with its
// time, and the sound as 16-bit mono samples with the time of the first.
#pragma once

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
#include <libavutil/imgutils.h>
#include <libswresample/swresample.h>
#include <libswscale/swscale.h>
}

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace korva::testing {

// Decodes a video file from end to end in one call and returns the findings in a single value.
// Each stream is described and given a decoder where one opens; packets are then read in file
// order, sent to their stream's decoder, and the resulting frames become RGB pictures or are
// appended as mono samples. After the last packet the decoders are flushed for frames they still
// hold. Small owner types release FFmpeg's objects on return. The first failure ends the work and
// is reported as text, with what was decoded before it kept.
struct StreamInfo {
    std::string codec;
    bool video = false;
    int width = 0, height = 0;
    std::string pixel_format;
    AVRational avg_rate{0, 1}, real_rate{0, 1};
    AVRational sample_aspect{0, 1};
    AVColorSpace colorspace = AVCOL_SPC_UNSPECIFIED;
    int sample_rate = 0, channels = 0;
    double start = 0;             // seconds
    bool default_stream = false;  // marked to be played by default
};

// One decoded picture, valid during the callback.
struct Picture {
    int64_t index = 0;
    double time = 0;  // seconds
    int width = 0, height = 0;
    // Rows are packed without padding, so pixel (x, y) starts at (y * width + x) * 3. The next
    // picture overwrites the buffer, so a callback must copy what it wants to keep.
    const uint8_t* rgb = nullptr;  // width x height x 3
};

// A stream without a usable decoder is still listed in `streams`, but adds no pictures or samples
// and sets no error.
struct Decoded {
    std::string container;
    double duration = 0;
    std::vector<StreamInfo> streams;
    int64_t pictures = 0;
    std::vector<double> picture_times;
    std::vector<int16_t> samples;  // the sound, mono
    double sound_start = 0;        // time of samples[0]
    std::string error;             // empty when the whole file was read
};

namespace decode_detail {

// Closing through the address also sets the pointer to null, and a null pointer is accepted, so
// this holds when opening failed.
struct Input {
    AVFormatContext* f = nullptr;
    ~Input() { avformat_close_input(&f); }
};
struct Codec {
    AVCodecContext* c = nullptr;
    ~Codec() { avcodec_free_context(&c); }
};
struct Frame {
    AVFrame* f = av_frame_alloc();
    ~Frame() { av_frame_free(&f); }
};
struct Packet {
    AVPacket* p = av_packet_alloc();
    ~Packet() { av_packet_free(&p); }
};

inline std::string text(int code) {
    char t[AV_ERROR_MAX_STRING_SIZE] = {};
    av_strerror(code, t, sizeof t);
    return t;
}

}  // namespace decode_detail

// Decodes the whole file; `on_picture` (may be empty) sees every picture.
inline Decoded decode_video_file(const std::string& path,
                                 const std::function<void(const Picture&)>& on_picture = {}) {
    using namespace decode_detail;
    // This level is global to the process; failures are reported through `error` instead of the
    // log.
    av_log_set_level(AV_LOG_QUIET);
    Decoded out;
    Input in;
    int r = avformat_open_input(&in.f, path.c_str(), nullptr, nullptr);
    if (r < 0) {
        out.error = "open: " + text(r);
        return out;
    }
    r = avformat_find_stream_info(in.f, nullptr);
    if (r < 0) {
        out.error = "stream info: " + text(r);
        return out;
    }
    out.container = in.f->iformat->name;
    // The container counts in microseconds, so 2500000 becomes 2.5. An unknown duration is a
    // negative marker and gives 0.
    out.duration = in.f->duration > 0 ? in.f->duration / double(AV_TIME_BASE) : 0;

    std::vector<std::unique_ptr<Codec>> codecs;
    for (unsigned i = 0; i < in.f->nb_streams; ++i) {
        AVStream* st = in.f->streams[i];
        const AVCodecParameters* p = st->codecpar;
        StreamInfo s;
        s.codec = avcodec_get_name(p->codec_id);
        s.video = p->codec_type == AVMEDIA_TYPE_VIDEO;
        s.width = p->width;
        s.height = p->height;
        if (s.video) {
            // The name is null for an unknown format, and a std::string must not be assigned null.
            const char* name = av_get_pix_fmt_name(static_cast<AVPixelFormat>(p->format));
            s.pixel_format = name != nullptr ? name : "";
        }
        s.avg_rate = st->avg_frame_rate;
        s.real_rate = st->r_frame_rate;
        s.sample_aspect = av_guess_sample_aspect_ratio(in.f, in.f->streams[i], nullptr);
        s.colorspace = p->color_space;
        s.sample_rate = p->sample_rate;
        s.channels = p->ch_layout.nb_channels;
        // Stream times count in units of time_base: 45000 at 1/90000 is 0.5 s.
        s.start = st->start_time == AV_NOPTS_VALUE ? 0 : st->start_time * av_q2d(st->time_base);
        s.default_stream = (st->disposition & AV_DISPOSITION_DEFAULT) != 0;
        out.streams.push_back(s);

        auto codec = std::make_unique<Codec>();
        const AVCodec* decoder = avcodec_find_decoder(p->codec_id);
        if (decoder != nullptr) {
            codec->c = avcodec_alloc_context3(decoder);
            avcodec_parameters_to_context(codec->c, p);
            // Set before opening, so that the decoder can convert packet times, for instance when
            // it trims samples from the start of the sound.
            codec->c->pkt_timebase = st->time_base;
            // Freeing resets the pointer to null, which the loops below take as "skip this
            // stream".
            if (avcodec_open2(codec->c, decoder, nullptr) < 0) avcodec_free_context(&codec->c);
        }
        // Pushed even without a decoder, so that positions here stay equal to stream indexes.
        codecs.push_back(std::move(codec));
    }

    SwsContext* sws = nullptr;
    SwrContext* swr = nullptr;
    std::vector<uint8_t> rgb;
    bool sound_started = false;
    Frame frame;
    Packet packet;

    // Takes out every frame the decoder has ready, since one packet may yield none or several.
    // Returns true when the decoder wants more input or has ended, false with `error` set when
    // decoding fails. Emptying it each time matters: a full decoder would refuse the next packet,
    // and the read loop counts that as a failure.
    auto take = [&](unsigned index) -> bool {
        AVCodecContext* c = codecs[index]->c;
        const AVStream* st = in.f->streams[index];
        for (;;) {
            const int got = avcodec_receive_frame(c, frame.f);
            if (got == AVERROR(EAGAIN) || got == AVERROR_EOF) return true;
            if (got < 0) {
                out.error = "decode: " + text(got);
                return false;
            }
            const int64_t ts = frame.f->best_effort_timestamp;
            const double time = ts == AV_NOPTS_VALUE ? 0 : ts * av_q2d(st->time_base);
            if (c->codec_type == AVMEDIA_TYPE_VIDEO) {
                const int w = frame.f->width, h = frame.f->height;
                const auto format = static_cast<AVPixelFormat>(frame.f->format);
                // The context is reused while size and format stay the same and replaced when they
                // change, so the result must be stored back. Source and target sizes are equal, so
                // only the pixel format is converted.
                sws = sws_getCachedContext(sws, w, h, format, w, h, AV_PIX_FMT_RGB24, SWS_POINT,
                                           nullptr, nullptr, nullptr);
                // YUV as it was tagged (BT.709 or BT.601, limited range).
                const bool bt709 = frame.f->colorspace == AVCOL_SPC_BT709;
                const int* table = sws_getCoefficients(bt709 ? SWS_CS_ITU709 : SWS_CS_DEFAULT);
                // Repeated for each picture, as the context may be new or the frame tagged
                // differently. The output is full-range RGB; 0 leaves brightness alone, and 1 <<
                // 16 is 1.0 in 16.16 fixed point for contrast and saturation.
                sws_setColorspaceDetails(sws, table, frame.f->color_range == AVCOL_RANGE_JPEG,
                                         sws_getCoefficients(SWS_CS_DEFAULT), 1, 0, 1 << 16,
                                         1 << 16);
                rgb.resize(std::size_t(w) * h * 3);
                uint8_t* dst[1] = {rgb.data()};
                const int dst_stride[1] = {w * 3};
                sws_scale(sws, frame.f->data, frame.f->linesize, 0, h, dst, dst_stride);
                out.picture_times.push_back(time);
                // The index is the count before this picture, so it starts at 0 and matches the
                // position in `picture_times`.
                if (on_picture) on_picture(Picture{out.pictures, time, w, h, rgb.data()});
                ++out.pictures;
            } else if (c->codec_type == AVMEDIA_TYPE_AUDIO) {
                if (!sound_started) {
                    out.sound_start = time;
                    sound_started = true;
                    AVChannelLayout mono = AV_CHANNEL_LAYOUT_MONO;
                    // Input and output rates are the same, so only layout and sample format change
                    // and a frame never needs more room than its own sample count.
                    swr_alloc_set_opts2(&swr, &mono, AV_SAMPLE_FMT_S16, c->sample_rate,
                                        &c->ch_layout, c->sample_fmt, c->sample_rate, 0, nullptr);
                    swr_init(swr);
                }
                const std::size_t at = out.samples.size();
                // Room is made first because the converter writes straight into the vector. With
                // 4800 samples held and a frame of 1024, it grows to 5824 and writing starts at
                // 4800.
                out.samples.resize(at + frame.f->nb_samples);
                uint8_t* dst[1] = {reinterpret_cast<uint8_t*>(out.samples.data() + at)};
                const int n = swr_convert(swr, dst, frame.f->nb_samples,
                                          const_cast<const uint8_t**>(frame.f->extended_data),
                                          frame.f->nb_samples);
                // Trims to what was really written; a negative result is an error code and adds
                // nothing.
                out.samples.resize(at + std::max(n, 0));
            }
            av_frame_unref(frame.f);
        }
    };

    bool ok = true;
    while (ok) {
        r = av_read_frame(in.f, packet.p);
        if (r == AVERROR_EOF) break;
        if (r < 0) {
            out.error = "read: " + text(r);
            ok = false;
            break;
        }
        const unsigned index = static_cast<unsigned>(packet.p->stream_index);
        // The bound also skips packets of streams that appeared after the decoders were set up.
        if (index < codecs.size() && codecs[index]->c != nullptr) {
            r = avcodec_send_packet(codecs[index]->c, packet.p);
            if (r < 0) {
                out.error = "decode: " + text(r);
                ok = false;
            } else {
                ok = take(index);
            }
        }
        // The packet is reused, so its data must be released before the next read.
        av_packet_unref(packet.p);
    }
    for (unsigned i = 0; ok && i < codecs.size(); ++i) {
        if (codecs[i]->c == nullptr) continue;
        // A null packet marks the end of input, and the decoder then hands out the frames it held
        // back for reordering.
        avcodec_send_packet(codecs[i]->c, nullptr);
        ok = take(i);
    }
    // Read and decode failures leave the loops instead of returning, so these raw pointers are
    // freed here; both calls accept null when no picture or sound came.
    sws_freeContext(sws);
    swr_free(&swr);
    return out;
}

}  // namespace korva::testing
