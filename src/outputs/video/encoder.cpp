#include "outputs/video/encoder.h"

extern "C" {
#include <libavcodec/avcodec.h>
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
#include "outputs/video/gif_file.h"
#include "outputs/video/gif_picture.h"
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

struct CodecFree {
    void operator()(AVCodecContext* c) const { avcodec_free_context(&c); }
};
struct FrameFree {
    void operator()(AVFrame* f) const { av_frame_free(&f); }
};
struct PacketFree {
    void operator()(AVPacket* p) const { av_packet_free(&p); }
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
// the video encoder (or a GIF's pictures), and the sound that goes with them.
struct Job {
    std::vector<FramePtr> pictures;
    std::vector<GifFrame> gif;
    std::vector<int16_t> samples;
    bool frame = false;                  // a frame of the show (its samples end at its start)
    bool end = false;                    // no more: drain the encoders and write the trailer
    std::vector<VideoChapter> chapters;  // with `end`: the file's chapters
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
    VideoSize video_size;

    // Picture.
    CodecPtr video;
    AVStream* video_stream = nullptr;
    FramePtr picture;         // what the encoder gets (the exact frames)
    AVFrame* made = nullptr;  // the picture of the frame just taken
    // The lossy formats: the picture in YUV, handed out in turn in buffers.
    VideoPicture yuv;
    std::array<PictureBuffer, kPictureBuffers> buffers;
    std::size_t next_buffer = 0;
    std::array<uint32_t, 256> lut{};  // the exact frames: palette index to pixel
    // GIF: its pictures, and the file they are written into.
    GifPicture gif;
    GifFileWriter gif_file;
    AVIOContext* gif_io = nullptr;
    std::vector<uint8_t> gif_bytes;
    bool gif_started = false;
    Fraction rate;          // pictures a second
    uint64_t frames = 0;    // frames taken
    uint64_t pictures = 0;  // pictures made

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
    // it to them: the encoder is given times late by that delay, so that each
    // sample plays at its own time. Its first packet then starts that delay
    // before the first sample, before the picture; a file that starts with
    // sound before its first picture is taken by converters to start there,
    // and every picture is then half a frame off their grid. So the samples
    // of the encoder's delay at the start are left out (6.5 ms of Opus):
    // the first packet starts with the picture.
    int64_t sound_delay = 0;
    uint64_t sound_skip = 0;  // samples left out at the start
    std::unique_ptr<AVPacket, PacketFree> packet;

    // The two stages: the caller's thread makes the pictures (scaling,
    // conversion, palettes), a thread of the encoder's own encodes and
    // writes, so the two overlap.
    std::vector<FramePtr> pending;  // pictures of the job being made
    std::vector<GifFrame> pending_gif;
    uint64_t frames_encoded = 0;  // frames the encoding stage has had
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
        if (gif_io != nullptr) avio_closep(&gif_io);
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
        c->width = video_size.width;
        c->height = video_size.height;
        c->time_base = AVRational{static_cast<int>(rate.den), static_cast<int>(rate.num)};
        c->framerate = AVRational{static_cast<int>(rate.num), static_cast<int>(rate.den)};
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
        if (choice.bit_rate > 0) c->bit_rate = choice.bit_rate;
        c->thread_count = encoder_threads();
        int r = open_codec(c, codec, choice, error);
        if (r < 0) return false;

        video_stream = avformat_new_stream(format, nullptr);
        if (video_stream == nullptr) return fail(error, "cannot encode", AVERROR(ENOMEM));
        video_stream->time_base = c->time_base;
        video_stream->avg_frame_rate = c->framerate;
        video_stream->disposition = AV_DISPOSITION_DEFAULT;
        video_stream->sample_aspect_ratio = c->sample_aspect_ratio;
        r = avcodec_parameters_from_context(video_stream->codecpar, c);
        if (r < 0) return fail(error, "cannot encode", r);

        if (settings.format == VideoFormat::kMkv) {
            picture.reset(av_frame_alloc());
            if (!picture) return fail(error, "cannot encode", AVERROR(ENOMEM));
            picture->format = c->pix_fmt;
            picture->width = c->width;
            picture->height = c->height;
            r = av_frame_get_buffer(picture.get(), 0);
            if (r < 0) return fail(error, "cannot encode", r);
            return true;
        }
        for (PictureBuffer& b : buffers) {
            b.frame.reset(av_frame_alloc());
            if (!b.frame) return fail(error, "cannot encode", AVERROR(ENOMEM));
            if (!new_buffer(b, error)) return false;
        }
        return yuv.open(video_size.width, video_size.height, error);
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

        if (settings.format != VideoFormat::kMp4 && c->initial_padding > 0) {
            sound_delay = c->initial_padding;
            sound_skip = static_cast<uint64_t>(c->initial_padding);
            samples_sent = c->initial_padding;
        }
        audio_stream = avformat_new_stream(format, nullptr);
        if (audio_stream == nullptr) return fail(error, "cannot encode", AVERROR(ENOMEM));
        audio_stream->time_base = c->time_base;
        audio_stream->disposition = AV_DISPOSITION_DEFAULT;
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
        if (samples_in < sound_skip) {
            const auto skipped = std::min<uint64_t>(sound_skip - samples_in, samples.size());
            samples = samples.subspan(static_cast<std::size_t>(skipped));
            samples_in += skipped;
        }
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

    // GIF: the pictures of the frame, drawn and given their palette here;
    // the encoding stage packs and writes them.
    void gif_frames(const uint8_t* visible, const uint8_t* dac, uint64_t last) {
        for (; pictures < last; ++pictures) {
            GifFrame f;
            gif.next(visible, dac, f);
            pending_gif.push_back(std::move(f));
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
    bool hand_over(std::vector<int16_t> samples, bool frame, bool end, std::string& error,
                   std::vector<VideoChapter> chapters = {}) {
        std::unique_lock lock(mutex);
        changed.wait(lock, [&] { return jobs.size() < kJobs || failed; });
        if (failed) {
            error = encode_error;
            return false;
        }
        jobs.push_back(Job{std::move(pending), std::move(pending_gif), std::move(samples), frame,
                           end, std::move(chapters)});
        pending.clear();
        pending_gif.clear();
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
        if (!job.gif.empty() && !write_gif(job.gif, error)) return false;
        if (job.frame) ++frames_encoded;
        return true;
    }

    // The chapters go into the container with its trailer (mp4 and
    // Matroska write them there when the header had none), each from the
    // first picture that shows its first frame (at the native rate, where
    // that frame begins) to where the next chapter's begins, the last to
    // the end of the last picture. A chapter continued from before the
    // video is an .mp4 file's only, from the file's start.
    bool add_chapters(std::vector<VideoChapter> chapters, std::string& error) {
        if (settings.format == VideoFormat::kGif) return true;
        std::erase_if(chapters, [&](const VideoChapter& c) {
            return c.frame >= frames_encoded ||
                   (c.continued && settings.format != VideoFormat::kMp4);
        });
        for (std::size_t i = 0; i < chapters.size(); ++i) {
            const VideoChapter& c = chapters[i];
            auto* chapter = static_cast<AVChapter*>(av_mallocz(sizeof(AVChapter)));
            if (chapter == nullptr) return fail(error, "cannot mark the chapters", AVERROR(ENOMEM));
            chapter->id = static_cast<int64_t>(i + 1);
            chapter->time_base = AVRational{static_cast<int>(rate.den), static_cast<int>(rate.num)};
            const auto start = [&](uint64_t frame) {
                return static_cast<int64_t>(first_picture_of_frame(frame, rate));
            };
            chapter->start = c.continued ? 0 : start(c.frame);
            chapter->end = start(i + 1 < chapters.size() ? chapters[i + 1].frame : frames_encoded);
            int r = av_dict_set(&chapter->metadata, "title", c.title.c_str(), 0);
            // The count is unsigned in the context; the array keeps what it
            // held if it cannot grow.
            if (r >= 0) {
                r = av_dynarray_add_nofree(&format->chapters,
                                           reinterpret_cast<int*>(&format->nb_chapters), chapter);
            }
            if (r < 0) {
                av_dict_free(&chapter->metadata);
                av_free(chapter);
                return fail(error, "cannot mark the chapters", r);
            }
        }
        return true;
    }

    // GIF pictures, each shown for a 50th of a second.
    bool write_gif(const std::vector<GifFrame>& frames, std::string& error) {
        gif_bytes.clear();
        for (const GifFrame& f : frames) {
            if (!gif_started) {
                gif_file.start(video_size.width, video_size.height, f.palette, gif_bytes);
                gif_started = true;
            }
            gif_file.picture(f, 100 / kGifRate, gif_bytes);
        }
        return write_gif_bytes(error);
    }

    bool write_gif_bytes(std::string& error) {
        avio_write(gif_io, gif_bytes.data(), static_cast<int>(gif_bytes.size()));
        if (gif_io->error < 0) return fail(error, "", gif_io->error);
        return true;
    }

    bool finish_gif(std::string& error) {
        gif_bytes.clear();
        if (!gif_started) {
            // Not a single frame: the header alone.
            gif_file.start(video_size.width, video_size.height, {}, gif_bytes);
            gif_started = true;
        }
        GifFileWriter::end(gif_bytes);
        if (!write_gif_bytes(error)) return false;
        avio_flush(gif_io);
        if (gif_io->error < 0) return fail(error, "", gif_io->error);
        const int r = avio_closep(&gif_io);
        if (r < 0) return fail(error, "", r);
        return true;
    }

    bool finish_encoding(const std::vector<VideoChapter>& chapters, std::string& error) {
        if (gif_io != nullptr) return finish_gif(error);
        if (!send(video.get(), video_stream, nullptr, error)) return false;
        if (audio) {
            if (!send_sound(true, error)) return false;
            if (!send(audio.get(), audio_stream, nullptr, error)) return false;
        }
        if (!add_chapters(chapters, error)) return false;
        int r = av_write_trailer(format);
        if (r < 0) return fail(error, "", r);
        if (format->pb->error < 0) return fail(error, "", format->pb->error);
        r = avio_closep(&format->pb);
        if (r < 0) return fail(error, "", r);
        return true;
    }

    bool start_encoding(std::string& error) {
        try {
            encoding = std::thread([this] { run_encoding(); });
        } catch (const std::system_error& e) {
            error = e.what();
            return false;
        }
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
            const bool ok = job.end ? finish_encoding(job.chapters, why) : encode_job(job, why);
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
    m.video_size = video_picture_size(settings.format, settings.size);
    m.rate = video_picture_rate(settings.format, settings.rate);
    if (settings.format == VideoFormat::kGif) {
        // GIF's file is written here (see gif_file.h).
        m.gif.open(m.video_size.width, m.video_size.height);
        const int r = avio_open(&m.gif_io, file.c_str(), AVIO_FLAG_WRITE);
        if (r < 0) return m.fail(error, "", r);
        return m.start_encoding(error);
    }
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
    set_options(options.dict, container_options(settings.format, settings.rate));
    r = avformat_write_header(m.format, &options.dict);
    if (r < 0) return m.fail(error, "", r);
    return m.start_encoding(error);
}

bool Encoder::add_frame(const uint8_t* visible, const uint8_t* dac,
                        std::span<const int16_t> samples, std::string& error) {
    Impl& m = *impl_;
    // The pictures whose instants fall within this frame's time on screen
    // (none when the rate is lower and the next frame comes first).
    const uint64_t last = first_picture_of_frame(m.frames + 1, m.rate);
    if (m.pictures < last) {
        switch (m.settings.format) {
            case VideoFormat::kGif:
                m.gif_frames(visible, dac, last);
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
        for (; m.settings.format != VideoFormat::kGif && m.pictures < last; ++m.pictures) {
            m.made->pts = static_cast<int64_t>(m.pictures);
            m.made->pkt_duration = 1;
            if (!m.take_picture(error)) return false;
        }
    }
    ++m.frames;
    return m.hand_over({samples.begin(), samples.end()}, true, false, error);
}

bool Encoder::add_samples(std::span<const int16_t> samples, std::string& error) {
    return impl_->hand_over({samples.begin(), samples.end()}, false, false, error);
}

bool Encoder::finish(const std::vector<VideoChapter>& chapters, std::string& error) {
    Impl& m = *impl_;
    if (!m.hand_over({}, false, true, error, chapters)) return false;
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
