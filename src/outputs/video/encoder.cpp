#include "outputs/video/encoder.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavfilter/avfilter.h>
#include <libavfilter/buffersink.h>
#include <libavfilter/buffersrc.h>
#include <libavformat/avformat.h>
#include <libavutil/audio_fifo.h>
#include <libavutil/channel_layout.h>
#include <libavutil/error.h>
#include <libavutil/imgutils.h>
#include <libavutil/opt.h>
#include <libswresample/swresample.h>
}

#include <algorithm>
#include <array>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <mutex>
#include <thread>
#include <vector>

#include "core/pc/pc.h"
#include "outputs/video/codec_settings.h"
#include "outputs/video/video_picture.h"
#include "player/layout.h"
#include "player/picture.h"

namespace korva::video {

namespace {

constexpr int kSampleRate = 48'000;

std::string av_error_text(int code) {
    char text[AV_ERROR_MAX_STRING_SIZE] = {};
    av_strerror(code, text, sizeof text);
    return text;
}

// 32-bit pixels B, G, R with an opaque alpha byte, for the palette filters.
constexpr PixelLayout kBgra{16, 8, 0, 0xFF000000};

struct CodecFree {
    void operator()(AVCodecContext* c) const { avcodec_free_context(&c); }
};
struct FrameFree {
    void operator()(AVFrame* f) const { av_frame_free(&f); }
};
struct PacketFree {
    void operator()(AVPacket* p) const { av_packet_free(&p); }
};
struct GraphFree {
    void operator()(AVFilterGraph* g) const { avfilter_graph_free(&g); }
};
struct SwrFree {
    void operator()(SwrContext* s) const { swr_free(&s); }
};
struct FifoFree {
    void operator()(AVAudioFifo* f) const { av_audio_fifo_free(f); }
};
struct DictFree {
    AVDictionary* dict = nullptr;
    ~DictFree() { av_dict_free(&dict); }
};

void set_options(AVDictionary*& dict, const CodecOptions& options) {
    for (const CodecOption& o : options) {
        if (o.key != nullptr) av_dict_set(&dict, o.key, o.value, 0);
    }
}

using CodecPtr = std::unique_ptr<AVCodecContext, CodecFree>;
using FramePtr = std::unique_ptr<AVFrame, FrameFree>;

// What the picture stage hands to the encoding stage: pictures ready for
// the video encoder, and the sound that goes with them.
struct Job {
    std::vector<FramePtr> pictures;
    std::vector<int16_t> samples;
    bool frame = false;  // a frame of the show (its samples end at its start)
    bool end = false;    // no more: drain the encoders and write the trailer
};

// Jobs that may wait for the encoding stage.
constexpr std::size_t kJobs = 3;

// Buffers for the lossy formats' pictures: those of the jobs waiting, the
// one being encoded and the one being made.
constexpr std::size_t kPictureBuffers = kJobs + 2;

struct PictureBuffer {
    FramePtr frame;
    uint64_t held = 0;  // the VideoPicture update it holds (0: none)
};

}  // namespace

struct Encoder::Impl {
    VideoSettings settings;
    AVFormatContext* format = nullptr;
    bool header_written = false;

    // Picture.
    CodecPtr video;
    AVStream* video_stream = nullptr;
    FramePtr picture;         // what the encoder gets (the exact frames, GIF)
    AVFrame* made = nullptr;  // the picture of the frame just taken
    // The lossy formats: the picture in YUV, handed out in turn in buffers.
    VideoPicture yuv;
    std::array<PictureBuffer, kPictureBuffers> buffers;
    std::size_t next_buffer = 0;
    // GIF: the scaled picture, bars included.
    PictureScaler scaler;
    PictureRect rect;
    std::vector<uint32_t> rgb;
    std::vector<RowSpan> spans;
    std::array<uint32_t, 256> lut{};  // the exact frames: palette index to pixel
    std::unique_ptr<AVFilterGraph, GraphFree> graph;
    AVFilterContext* graph_in = nullptr;
    AVFilterContext* graph_out = nullptr;
    FramePtr filtered;
    uint64_t frames = 0;     // frames taken
    uint64_t gif_slots = 0;  // GIF frames sent

    // Sound.
    CodecPtr audio;
    AVStream* audio_stream = nullptr;
    std::unique_ptr<SwrContext, SwrFree> convert;
    std::unique_ptr<AVAudioFifo, FifoFree> fifo;
    FramePtr sound;
    std::vector<int16_t> silence;
    uint64_t samples_in = 0;   // samples placed on the sound's timeline (silence included)
    int64_t samples_sent = 0;  // samples sent to the encoder
    // Matroska marks the encoder's delay (Opus's pre-skip) as CodecDelay,
    // which players take off the sound's times, but the muxer does not add
    // it to them: given times late by that delay, the encoder's first packet
    // starts at 0 and the delay is taken off once, as it should be.
    int64_t sound_delay = 0;
    std::unique_ptr<AVPacket, PacketFree> packet;

    // The two stages: the caller's thread makes the pictures (scaling,
    // conversion, palettes), a thread of the encoder's own encodes and
    // writes, so the two overlap.
    std::vector<FramePtr> pending;  // pictures of the job being made
    uint64_t frames_encoded = 0;    // frames the encoding stage has had
    std::thread encoding;
    std::mutex mutex;
    std::condition_variable changed;
    std::deque<Job> jobs;
    bool stopping = false;  // abandoned: stop without finishing
    bool failed = false;    // the encoding stage failed with `encode_error`
    std::string encode_error;

    ~Impl() {
        if (encoding.joinable()) {
            {
                std::lock_guard lock(mutex);
                stopping = true;
                changed.notify_all();
            }
            encoding.join();
        }
        if (format != nullptr) {
            if (format->pb != nullptr) avio_closep(&format->pb);
            avformat_free_context(format);
        }
    }

    // A reason: what failed, then the library's words; a failed write is
    // only the latter ("No space left on device").
    bool fail(std::string& error, const std::string& what, int code) {
        error = what.empty() ? av_error_text(code) : what + ": " + av_error_text(code);
        return false;
    }

    // Writes every packet the encoder has ready. With `at_end` the encoder
    // has been told there is no more input.
    bool drain(AVCodecContext* codec, AVStream* stream, std::string& error) {
        for (;;) {
            int r = avcodec_receive_packet(codec, packet.get());
            if (r == AVERROR(EAGAIN) || r == AVERROR_EOF) return true;
            if (r < 0) return fail(error, "cannot encode", r);
            if (packet->duration == 0 && codec == video.get()) packet->duration = 1;
            av_packet_rescale_ts(packet.get(), codec->time_base, stream->time_base);
            packet->stream_index = stream->index;
            r = av_interleaved_write_frame(format, packet.get());
            if (r < 0) return fail(error, "", r);
            if (format->pb->error < 0) return fail(error, "", format->pb->error);
        }
    }

    bool send(AVCodecContext* codec, AVStream* stream, AVFrame* frame, std::string& error) {
        const int r = avcodec_send_frame(codec, frame);
        if (r < 0) return fail(error, "cannot encode", r);
        return drain(codec, stream, error);
    }

    // The encoder of `choice`, in a new context.
    bool make_codec(const CodecChoice& choice, const AVCodec*& codec, CodecPtr& context,
                    std::string& error) {
        codec = avcodec_find_encoder_by_name(choice.name);
        if (codec == nullptr) {
            error = std::string("this FFmpeg has no ") + choice.name + " encoder";
            return false;
        }
        context.reset(avcodec_alloc_context3(codec));
        if (!context) return fail(error, "cannot encode", AVERROR(ENOMEM));
        return true;
    }

    // Opens the encoder with the options of `choice`; a negative code on
    // failure (and `error` says why).
    int open_codec(AVCodecContext* c, const AVCodec* codec, const CodecChoice& choice,
                   std::string& error) {
        if (format->oformat->flags & AVFMT_GLOBALHEADER) c->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
        DictFree options;
        set_options(options.dict, choice.options);
        const int r = avcodec_open2(c, codec, &options.dict);
        if (r < 0) fail(error, std::string("cannot open the ") + choice.name + " encoder", r);
        return r;
    }

    bool open_video(std::string& error) {
        const CodecChoice choice = video_codec(settings.format, settings.live);
        const AVCodec* codec = nullptr;
        if (!make_codec(choice, codec, video, error)) return false;
        AVCodecContext* c = video.get();
        const VideoSize size = video_picture_size(settings.format, settings.size);
        c->width = size.width;
        c->height = size.height;
        if (settings.format == VideoFormat::kGif) {
            c->time_base = AVRational{1, kGifRate};
            c->framerate = AVRational{kGifRate, 1};
            c->pix_fmt = AV_PIX_FMT_PAL8;
            c->sample_aspect_ratio = AVRational{1, 1};
        } else {
            c->time_base = AVRational{kVideoRateDen, kVideoRateNum};
            c->framerate = AVRational{kVideoRateNum, kVideoRateDen};
            if (settings.format == VideoFormat::kMkv) {
                c->pix_fmt = AV_PIX_FMT_BGR0;
                // 320 x 200 shown as 4:3: each pixel is 5 wide to 6 high.
                c->sample_aspect_ratio = AVRational{5, 6};
                c->gop_size = 1;
            } else {
                c->pix_fmt = AV_PIX_FMT_YUV420P;
                c->sample_aspect_ratio = AVRational{1, 1};
                c->color_range = AVCOL_RANGE_MPEG;
                c->colorspace = AVCOL_SPC_BT709;
                c->color_primaries = AVCOL_PRI_BT709;
                c->color_trc = AVCOL_TRC_BT709;
            }
        }
        if (choice.bit_rate > 0) c->bit_rate = choice.bit_rate;
        c->thread_count = encoder_threads();
        int r = open_codec(c, codec, choice, error);
        if (r < 0) return false;

        video_stream = avformat_new_stream(format, nullptr);
        if (video_stream == nullptr) return fail(error, "cannot encode", AVERROR(ENOMEM));
        video_stream->time_base = c->time_base;
        video_stream->avg_frame_rate = c->framerate;
        video_stream->sample_aspect_ratio = c->sample_aspect_ratio;
        r = avcodec_parameters_from_context(video_stream->codecpar, c);
        if (r < 0) return fail(error, "cannot encode", r);

        const bool exact = settings.format == VideoFormat::kMkv;
        const bool gif = settings.format == VideoFormat::kGif;
        if (exact || gif) {
            picture.reset(av_frame_alloc());
            if (!picture) return fail(error, "cannot encode", AVERROR(ENOMEM));
            picture->format = gif ? AV_PIX_FMT_BGRA : c->pix_fmt;
            picture->width = c->width;
            picture->height = c->height;
            r = av_frame_get_buffer(picture.get(), 0);
            if (r < 0) return fail(error, "cannot encode", r);
        }
        if (exact) return true;
        if (gif) {
            rect = fit_picture(size.width, size.height);
            configure_scaler(scaler, rect.w, rect.h, kBgra);
            rgb.assign(static_cast<std::size_t>(size.width) * static_cast<std::size_t>(size.height),
                       kBgra.alpha_mask);
            return open_palette_graph(error);
        }
        for (PictureBuffer& b : buffers) {
            b.frame.reset(av_frame_alloc());
            if (!b.frame) return fail(error, "cannot encode", AVERROR(ENOMEM));
            if (!new_buffer(b, error)) return false;
        }
        return yuv.open(size.width, size.height, error);
    }

    // A buffer of its own for `b`'s picture, holding nothing yet.
    bool new_buffer(PictureBuffer& b, std::string& error) {
        av_frame_unref(b.frame.get());
        b.frame->format = video->pix_fmt;
        b.frame->width = video->width;
        b.frame->height = video->height;
        const int r = av_frame_get_buffer(b.frame.get(), 0);
        if (r < 0) return fail(error, "cannot encode", r);
        b.held = 0;
        return true;
    }

    // A palette of its own for every GIF frame, made by libavfilter.
    bool open_palette_graph(std::string& error) {
        graph.reset(avfilter_graph_alloc());
        if (!graph) return fail(error, "cannot encode", AVERROR(ENOMEM));
        char args[160];
        std::snprintf(args, sizeof args,
                      "video_size=%dx%d:pix_fmt=%d:time_base=1/%d:pixel_aspect=1/1", video->width,
                      video->height, static_cast<int>(AV_PIX_FMT_BGRA), kGifRate);
        int r = avfilter_graph_create_filter(&graph_in, avfilter_get_by_name("buffer"), "in", args,
                                             nullptr, graph.get());
        if (r < 0) return fail(error, "cannot set up the GIF palettes", r);
        r = avfilter_graph_create_filter(&graph_out, avfilter_get_by_name("buffersink"), "out",
                                         nullptr, nullptr, graph.get());
        if (r < 0) return fail(error, "cannot set up the GIF palettes", r);

        AVFilterInOut* outputs = avfilter_inout_alloc();
        AVFilterInOut* inputs = avfilter_inout_alloc();
        if (outputs == nullptr || inputs == nullptr) {
            avfilter_inout_free(&outputs);
            avfilter_inout_free(&inputs);
            return fail(error, "cannot set up the GIF palettes", AVERROR(ENOMEM));
        }
        outputs->name = av_strdup("in");
        outputs->filter_ctx = graph_in;
        inputs->name = av_strdup("out");
        inputs->filter_ctx = graph_out;
        r = avfilter_graph_parse_ptr(graph.get(), kGifPaletteGraph, &inputs, &outputs, nullptr);
        avfilter_inout_free(&outputs);
        avfilter_inout_free(&inputs);
        if (r < 0) return fail(error, "cannot set up the GIF palettes", r);
        r = avfilter_graph_config(graph.get(), nullptr);
        if (r < 0) return fail(error, "cannot set up the GIF palettes", r);
        filtered.reset(av_frame_alloc());
        if (!filtered) return fail(error, "cannot encode", AVERROR(ENOMEM));
        return true;
    }

    bool open_audio(std::string& error) {
        const CodecChoice choice = audio_codec(settings.format);
        const AVCodec* codec = nullptr;
        if (!make_codec(choice, codec, audio, error)) return false;
        AVCodecContext* c = audio.get();
        c->sample_rate = kSampleRate;
        c->time_base = AVRational{1, kSampleRate};
        av_channel_layout_default(&c->ch_layout, 1);
        c->sample_fmt = choice.sample_format == CodecSampleFormat::kFloatPlanar ? AV_SAMPLE_FMT_FLTP
                                                                                : AV_SAMPLE_FMT_S16;
        if (choice.bit_rate > 0) c->bit_rate = choice.bit_rate;
        int r = open_codec(c, codec, choice, error);
        if (r < 0) return false;

        if (settings.format != VideoFormat::kMp4) sound_delay = c->initial_padding;
        audio_stream = avformat_new_stream(format, nullptr);
        if (audio_stream == nullptr) return fail(error, "cannot encode", AVERROR(ENOMEM));
        audio_stream->time_base = c->time_base;
        r = avcodec_parameters_from_context(audio_stream->codecpar, c);
        if (r < 0) return fail(error, "cannot encode", r);

        SwrContext* swr = nullptr;
        AVChannelLayout mono = AV_CHANNEL_LAYOUT_MONO;
        r = swr_alloc_set_opts2(&swr, &c->ch_layout, c->sample_fmt, kSampleRate, &mono,
                                AV_SAMPLE_FMT_S16, kSampleRate, 0, nullptr);
        convert.reset(swr);
        if (r < 0 || !convert)
            return fail(error, "cannot convert the sound", r < 0 ? r : AVERROR(ENOMEM));
        r = swr_init(convert.get());
        if (r < 0) return fail(error, "cannot convert the sound", r);

        const int frame_size = c->frame_size > 0 ? c->frame_size : 1024;
        fifo.reset(av_audio_fifo_alloc(c->sample_fmt, 1, frame_size * 4));
        sound.reset(av_frame_alloc());
        if (!fifo || !sound) return fail(error, "cannot encode", AVERROR(ENOMEM));
        return true;
    }

    // Sends whole encoder frames from the queue of converted samples; with
    // `all`, the rest too (padded with silence when the encoder needs whole
    // frames).
    bool send_sound(bool all, std::string& error) {
        AVCodecContext* c = audio.get();
        const int frame_size = c->frame_size > 0 ? c->frame_size : 1024;
        const bool small_last = (c->codec->capabilities & AV_CODEC_CAP_SMALL_LAST_FRAME) != 0 ||
                                (c->codec->capabilities & AV_CODEC_CAP_VARIABLE_FRAME_SIZE) != 0;
        for (;;) {
            const int queued = av_audio_fifo_size(fifo.get());
            if (queued == 0 || (queued < frame_size && !all)) return true;
            const int take = std::min(queued, frame_size);
            av_frame_unref(sound.get());
            sound->nb_samples = take < frame_size && !small_last ? frame_size : take;
            sound->format = c->sample_fmt;
            sound->sample_rate = kSampleRate;
            int r = av_channel_layout_copy(&sound->ch_layout, &c->ch_layout);
            if (r < 0) return fail(error, "cannot encode", r);
            r = av_frame_get_buffer(sound.get(), 0);
            if (r < 0) return fail(error, "cannot encode", r);
            if (sound->nb_samples > take) {
                av_samples_set_silence(sound->data, take, sound->nb_samples - take, 1,
                                       c->sample_fmt);
            }
            if (av_audio_fifo_read(fifo.get(), reinterpret_cast<void**>(sound->data), take) !=
                take) {
                return fail(error, "cannot encode", AVERROR(EIO));
            }
            sound->pts = samples_sent + sound_delay;
            samples_sent += sound->nb_samples;
            if (!send(c, audio_stream, sound.get(), error)) return false;
        }
    }

    // Puts samples on the sound's timeline (converted to the encoder's
    // format) and sends what makes whole frames.
    bool queue_samples(std::span<const int16_t> samples, std::string& error) {
        if (samples.empty()) return true;
        const uint8_t* in[1] = {reinterpret_cast<const uint8_t*>(samples.data())};
        const int count = static_cast<int>(samples.size());
        uint8_t** converted = nullptr;
        int r =
            av_samples_alloc_array_and_samples(&converted, nullptr, 1, count, audio->sample_fmt, 0);
        if (r < 0) return fail(error, "cannot convert the sound", r);
        r = swr_convert(convert.get(), converted, count, in, count);
        if (r >= 0 &&
            av_audio_fifo_write(fifo.get(), reinterpret_cast<void**>(converted), r) != r) {
            r = AVERROR(ENOMEM);
        }
        av_freep(&converted[0]);
        av_freep(&converted);
        if (r < 0) return fail(error, "cannot convert the sound", r);
        samples_in += samples.size();
        return send_sound(false, error);
    }

    bool queue_silence(uint64_t count, std::string& error) {
        while (count > 0) {
            const uint64_t n = std::min<uint64_t>(count, 4800);
            silence.assign(static_cast<std::size_t>(n), 0);
            if (!queue_samples(silence, error)) return false;
            count -= n;
        }
        return true;
    }

    // The samples that end at the start of video frame `frames`: placed so
    // that they end there (within the slack), padded or trimmed if a seek
    // or a restarted sound left them off.
    bool frame_samples(std::span<const int16_t> samples, std::string& error) {
        const uint64_t target = video_samples_before_frame(frames_encoded);
        const uint64_t end = samples_in + samples.size();
        if (end + kVideoSoundSlack < target) {
            if (!queue_silence(target - end, error)) return false;
        } else if (end > target + kVideoSoundSlack) {
            const uint64_t surplus = std::min<uint64_t>(end - target, samples.size());
            samples = samples.subspan(static_cast<std::size_t>(surplus));
        }
        return queue_samples(samples, error);
    }

    bool picture_writable(std::string& error) {
        const int r = av_frame_make_writable(picture.get());
        if (r < 0) return fail(error, "cannot encode", r);
        return true;
    }

    // The exact frame: every palette index as its DAC colour, 6 bits made 8.
    bool exact_picture(const uint8_t* visible, const uint8_t* dac, std::string& error) {
        if (!picture_writable(error)) return false;
        build_palette_lut(lut, dac, kBgr0);
        for (int y = 0; y < kPictureHeight; ++y) {
            auto* row = reinterpret_cast<uint32_t*>(picture->data[0] + y * picture->linesize[0]);
            const uint8_t* src = visible + y * kPictureWidth;
            for (int x = 0; x < kPictureWidth; ++x) row[x] = lut[src[x]];
        }
        return true;
    }

    // GIF: the frame as the window shows it, into `rgb`.
    void scale(const uint8_t* visible, const uint8_t* dac) {
        const int width = video->width;
        uint32_t* origin = rgb.data() + static_cast<std::size_t>(rect.y) * width + rect.x;
        spans.clear();
        update_picture(scaler, visible, dac, reinterpret_cast<uint8_t*>(origin), width * 4, spans);
    }

    // The frame in YUV, in the next buffer. The encoder copies each picture
    // it is given and lets go of it, so by the time a buffer comes round
    // again it is the encoder's no more; should it still be, the picture
    // goes into a new one.
    bool yuv_picture(const uint8_t* visible, const uint8_t* dac, std::string& error) {
        yuv.update(visible, dac);
        PictureBuffer& b = buffers[next_buffer];
        next_buffer = (next_buffer + 1) % buffers.size();
        if (!av_frame_is_writable(b.frame.get()) && !new_buffer(b, error)) return false;
        AVFrame* f = b.frame.get();
        yuv.fill({{f->data[0], f->data[1], f->data[2]},
                  {f->linesize[0], f->linesize[1], f->linesize[2]}},
                 b.held);
        made = f;
        return true;
    }

    bool gif_frames(const uint8_t* visible, const uint8_t* dac, std::string& error) {
        const uint64_t last = gif_first_slot(frames + 1);
        if (gif_slots >= last) return true;  // on screen between two GIF frames only
        scale(visible, dac);
        for (; gif_slots < last; ++gif_slots) {
            if (!picture_writable(error)) return false;
            for (int y = 0; y < video->height; ++y) {
                std::memcpy(picture->data[0] + y * picture->linesize[0],
                            rgb.data() + static_cast<std::size_t>(y) * video->width,
                            static_cast<std::size_t>(video->width) * 4);
            }
            picture->pts = static_cast<int64_t>(gif_slots);
            const int r =
                av_buffersrc_add_frame_flags(graph_in, picture.get(), AV_BUFFERSRC_FLAG_KEEP_REF);
            if (r < 0) return fail(error, "cannot make the GIF palette", r);
            if (!filter_output(error)) return false;
        }
        return true;
    }

    bool filter_output(std::string& error) {
        for (;;) {
            const int r = av_buffersink_get_frame(graph_out, filtered.get());
            if (r == AVERROR(EAGAIN) || r == AVERROR_EOF) return true;
            if (r < 0) return fail(error, "cannot make the GIF palette", r);
            filtered->pict_type = AV_PICTURE_TYPE_NONE;
            FramePtr out(av_frame_alloc());
            if (!out) return fail(error, "cannot encode", AVERROR(ENOMEM));
            av_frame_move_ref(out.get(), filtered.get());
            pending.push_back(std::move(out));
        }
    }

    // The picture as it stands, for the encoding stage (it shares the
    // buffer until the next picture is made).
    bool take_picture(std::string& error) {
        FramePtr copy(av_frame_clone(made));
        if (!copy) return fail(error, "cannot encode", AVERROR(ENOMEM));
        pending.push_back(std::move(copy));
        return true;
    }

    // Hands the pending pictures and the samples to the encoding stage,
    // waiting while it is busy with earlier ones.
    bool hand_over(std::vector<int16_t> samples, bool frame, bool end, std::string& error) {
        std::unique_lock lock(mutex);
        changed.wait(lock, [&] { return jobs.size() < kJobs || failed; });
        if (failed) {
            error = encode_error;
            return false;
        }
        jobs.push_back(Job{std::move(pending), std::move(samples), frame, end});
        pending.clear();
        changed.notify_all();
        return true;
    }

    bool encode_job(Job& job, std::string& error) {
        if (audio) {
            if (job.frame && !frame_samples(job.samples, error)) return false;
            if (!job.frame && !queue_samples(job.samples, error)) return false;
        }
        for (FramePtr& p : job.pictures) {
            if (!send(video.get(), video_stream, p.get(), error)) return false;
            p.reset();
        }
        if (job.frame) ++frames_encoded;
        return true;
    }

    bool finish_encoding(std::string& error) {
        if (!send(video.get(), video_stream, nullptr, error)) return false;
        if (audio) {
            if (!send_sound(true, error)) return false;
            if (!send(audio.get(), audio_stream, nullptr, error)) return false;
        }
        int r = av_write_trailer(format);
        if (r < 0) return fail(error, "", r);
        if (format->pb->error < 0) return fail(error, "", format->pb->error);
        r = avio_closep(&format->pb);
        if (r < 0) return fail(error, "", r);
        return true;
    }

    // The encoding stage: jobs in order until the end (or a failure).
    void run_encoding() {
        for (;;) {
            Job job;
            {
                std::unique_lock lock(mutex);
                changed.wait(lock, [&] { return !jobs.empty() || stopping; });
                if (stopping) return;
                job = std::move(jobs.front());
                jobs.pop_front();
                changed.notify_all();
            }
            std::string why;
            const bool ok = job.end ? finish_encoding(why) : encode_job(job, why);
            if (!ok) {
                std::lock_guard lock(mutex);
                failed = true;
                encode_error = why;
                changed.notify_all();
                return;
            }
            if (job.end) return;
        }
    }
};

Encoder::Encoder() : impl_(std::make_unique<Impl>()) {}
Encoder::~Encoder() = default;

bool Encoder::open(const VideoSettings& settings, const std::string& file, std::string& error) {
    // The libraries' own chatter stays off the terminal: every failure
    // comes back as a code and is reported in one line by the caller.
    av_log_set_level(AV_LOG_QUIET);
    Impl& m = *impl_;
    m.settings = settings;
    const char* muxer = container_name(settings.format);
    int r = avformat_alloc_output_context2(&m.format, nullptr, muxer, file.c_str());
    if (r < 0 || m.format == nullptr) return m.fail(error, "", r < 0 ? r : AVERROR(ENOMEM));
    m.packet.reset(av_packet_alloc());
    if (!m.packet) return m.fail(error, "cannot encode", AVERROR(ENOMEM));
    if (!m.open_video(error)) return false;
    if (video_format_has_sound(settings.format) && !m.open_audio(error)) return false;

    r = avio_open(&m.format->pb, file.c_str(), AVIO_FLAG_WRITE);
    if (r < 0) return m.fail(error, "", r);
    DictFree options;
    set_options(options.dict, container_options(settings.format));
    r = avformat_write_header(m.format, &options.dict);
    if (r < 0) return m.fail(error, "", r);
    m.header_written = true;
    try {
        m.encoding = std::thread([&m] { m.run_encoding(); });
    } catch (const std::system_error& e) {
        error = e.what();
        return false;
    }
    return true;
}

bool Encoder::add_frame(const uint8_t* visible, const uint8_t* dac,
                        std::span<const int16_t> samples, std::string& error) {
    Impl& m = *impl_;
    switch (m.settings.format) {
        case VideoFormat::kGif:
            if (!m.gif_frames(visible, dac, error)) return false;
            break;
        case VideoFormat::kMkv:
            if (!m.exact_picture(visible, dac, error)) return false;
            m.made = m.picture.get();
            break;
        case VideoFormat::kMp4:
        case VideoFormat::kWebm:
            if (!m.yuv_picture(visible, dac, error)) return false;
            break;
    }
    if (m.settings.format != VideoFormat::kGif) {
        // The first frame starts one frame after the sound (see
        // video_samples_before_frame).
        m.made->pts = static_cast<int64_t>(m.frames + 1);
        m.made->pkt_duration = 1;
        if (!m.take_picture(error)) return false;
    }
    ++m.frames;
    return m.hand_over({samples.begin(), samples.end()}, true, false, error);
}

bool Encoder::add_samples(std::span<const int16_t> samples, std::string& error) {
    return impl_->hand_over({samples.begin(), samples.end()}, false, false, error);
}

bool Encoder::finish(std::string& error) {
    Impl& m = *impl_;
    if (m.graph) {
        const int r = av_buffersrc_add_frame_flags(m.graph_in, nullptr, 0);
        if (r < 0) return m.fail(error, "cannot make the GIF palette", r);
        if (!m.filter_output(error)) return false;
    }
    if (!m.hand_over({}, false, true, error)) return false;
    m.encoding.join();
    std::lock_guard lock(m.mutex);
    if (m.failed) {
        error = m.encode_error;
        return false;
    }
    return true;
}

void Encoder::cut() {
    Impl& m = *impl_;
    std::lock_guard lock(m.mutex);
    std::erase_if(m.jobs, [](const Job& job) { return !job.end; });
    m.changed.notify_all();
}

uint64_t Encoder::frames_encoded() const {
    Impl& m = *impl_;
    std::lock_guard lock(m.mutex);
    return m.frames_encoded;
}

}  // namespace korva::video
