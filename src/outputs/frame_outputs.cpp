#include "outputs/frame_outputs.h"

#include <fcntl.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <span>
#include <system_error>
#include <utility>
#include <vector>

#include "core/app/core.h"
#include "core/app/exits.h"
#include "outputs/key_file.h"
#include "outputs/png_frame.h"
#include "player/checksum.h"
#include "player/keys.h"
#include "player/video_format.h"

namespace korva {

namespace {

namespace fs = std::filesystem;

constexpr const char* kOutName = "standard output";

bool all_digits(std::string_view s) {
    if (s.empty()) return false;
    for (const char c : s) {
        if (c < '0' || c > '9') return false;
    }
    return true;
}

// "frame-000001.png": a recorded frame (six digits or more).
bool is_frame_name(std::string_view name) {
    constexpr std::string_view kHead = "frame-", kTail = ".png";
    if (name.size() < kHead.size() + 6 + kTail.size()) return false;
    if (name.substr(0, kHead.size()) != kHead) return false;
    if (name.substr(name.size() - kTail.size()) != kTail) return false;
    return all_digits(name.substr(kHead.size(), name.size() - kHead.size() - kTail.size()));
}

// ".frame-000001.png-Ab3xYz": a frame being written, left by a run that
// was killed outright.
bool is_temp_name(std::string_view name) {
    constexpr std::string_view kHead = ".frame-";
    const auto dash = name.rfind('-');
    return name.substr(0, kHead.size()) == kHead && dash != std::string_view::npos &&
           dash + 7 == name.size() && is_frame_name(name.substr(1, dash - 1));
}

// Checks the directory (creating it if need be) and lists what an earlier
// run left in it: its frames and half-written ones. Frames there are
// refused unless `overwrite`.
bool prepare_record_dir(const std::string& dir, bool overwrite, std::vector<fs::path>& left,
                        std::string& error) {
    if (!prepare_output_dir(dir, "record", error)) return false;
    std::error_code ec;
    std::size_t frames = 0;
    std::string first;
    for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
        const std::string name = it->path().filename().string();
        if (is_frame_name(name)) {
            if (frames == 0 || name < first) first = name;
            ++frames;
            left.push_back(it->path());
        } else if (is_temp_name(name)) {
            left.push_back(it->path());
        }
    }
    if (ec) {
        error = "cannot read the record directory " + quote_path(dir) + ": " + ec.message();
        return false;
    }
    if (frames != 0 && !overwrite) {
        error = "the record directory " + quote_path(dir) + " already holds " +
                (frames == 1 ? first : std::to_string(frames) + " frames (" + first + " ...)") +
                "; give --overwrite to replace them";
        return false;
    }
    return true;
}

unsigned creation_mode() {
    const mode_t mask = umask(0);
    umask(mask);
    return 0666u & ~static_cast<unsigned>(mask);
}

std::string out_error(int err) {
    return std::string("cannot write to ") + kOutName + ": " + std::strerror(err);
}

std::string sound_error(const FrameOutputs& o, uint64_t frame, const std::string& cause) {
    return "cannot write the sound " +
           (frame != 0 ? "of frame " + std::to_string(frame) : std::string("up to the exit")) +
           " to " + quote_path(o.wav.path) + ": " + cause;
}

void report(const std::string& line) {
    std::fprintf(stderr, "%s: %s\n", kProgramName, line.c_str());
}

// The sound of a frame whose file is written (or of an unrecorded one).
bool append_sound(FrameOutputs& o, uint64_t number, std::span<const int16_t> samples,
                  std::string& error) {
    if (samples.empty()) return true;
    std::string cause;
    if (wav_append(o.wav, samples, cause)) return true;
    error = sound_error(o, number, cause);
    return false;
}

// The --video file, its encoders open.
bool start_video(FrameOutputs& o, const Settings& settings, std::string& error) {
    // The chapters first (a show stepped on its own, quick but not free):
    // once the file is there, its frames follow at once.
    o.chapter_marks = make_chapter_marks(find_chapters());
    const VideoFormat format =
        video_format_of_path(settings.video_path).value_or(VideoFormat::kMp4);
    o.video = VideoWriter::start(
        {settings.video_path, format, video_picture_size(format, settings.video_size), o.live, 0,
         settings.video_rate.value_or(VideoRate::kNative)},
        error);
    if (o.video != nullptr && o.video->ready(error)) return true;
    o.video.reset();
    return false;
}

// Frame `number` and the samples up to it for the video. A writer that
// failed gives its reason and is dropped; in a live run a full queue ends
// the video at the frame before (it is finished when the run ends) instead
// of making the show wait. False, with the reason, when the run must stop.
bool add_video_frame(FrameOutputs& o, const FrameView& frame, std::span<const int16_t> samples,
                     std::string& error) {
    if (!o.video || o.video_failed) return true;
    mark_chapter_start(o.chapter_marks, *o.video, frame.number);
    const VideoAdd added = o.video->add_frame(frame.visible, frame.dac, samples);
    if (added == VideoAdd::kQueued) return true;
    o.video_failed = true;
    if (added == VideoAdd::kFull) {
        report("the encoder could not keep up; the video " + quote_path(o.video->settings().path) +
               " stops at frame " + std::to_string(frame.number - 1));
        o.video->close();
        return true;
    }
    std::string why;
    o.video->wait(why);
    o.video.reset();
    if (!o.live) {
        error = why;
        return false;
    }
    report(why);
    return true;
}

// The checksum line of a frame.
bool write_checksum_line(FrameOutputs& o, const FrameView& frame, std::string& error) {
    if (!o.checksums || o.out == nullptr || o.out_failed) return true;
    if (std::fprintf(o.out, "%" PRIu64 " %08" PRIx32 "\n", frame.number,
                     frame_checksum(frame.visible, frame.dac)) >= 0 &&
        (!o.live || std::fflush(o.out) == 0)) {
        return true;
    }
    o.out_failed = true;
    error = out_error(errno);
    return false;
}

// The PNG file of a frame.
bool write_frame_file(FrameOutputs& o, const FrameView& frame, std::string& error) {
    if (o.record_dir.empty()) return true;
    o.recorded.number = frame.number;
    o.recorded.file = encode_frame_png(o.recorded.png, frame.visible, frame.dac);
    if (write_recorded_frame(o.record_dir, o.file_mode, o.recorded)) return true;
    error = o.recorded.error;
    return false;
}

}  // namespace

bool prepare_output_dir(const std::string& dir, std::string_view role, std::string& error) {
    namespace fs = std::filesystem;
    const std::string what(role);
    std::error_code ec;
    fs::create_directories(dir, ec);
    if (ec) {
        error = "cannot create the " + what + " directory " + quote_path(dir) + ": " + ec.message();
        return false;
    }
    if (!fs::is_directory(dir, ec)) {
        error = "the " + what + " path " + quote_path(dir) + " is not a directory";
        return false;
    }
    // Writing a file is the only sure test (permissions alone say little,
    // e.g. for root or a read-only file system).
    // The probe gets a fresh name, so no file of the user's is touched.
    std::string probe = (fs::path(dir) / ".korva-demo-write-test-XXXXXX").string();
    const int fd = mkostemp(probe.data(), O_CLOEXEC);
    if (fd < 0) {
        error = "cannot write into the " + what + " directory " + quote_path(dir) + ": " +
                std::strerror(errno);
        return false;
    }
    close(fd);
    fs::remove(probe, ec);
    return true;
}

bool open_frame_outputs(FrameOutputs& outputs, const Settings& settings, std::FILE* out, bool live,
                        std::string& error) {
    outputs.out = out;
    outputs.live = live;
    outputs.checksums = settings.checksums;
    outputs.quiet = settings.quiet;
    std::vector<fs::path> left;
    if (!settings.record_dir.empty()) {
        if (!prepare_record_dir(settings.record_dir, settings.overwrite, left, error)) return false;
        outputs.record_dir = settings.record_dir;
        outputs.recorded.path.reserve(settings.record_dir.size() + 40);
        outputs.recorded.temp_path.reserve(settings.record_dir.size() + 40);
        outputs.file_mode = creation_mode();
    }
    if (!settings.save_keys_path.empty()) {
        if (!check_key_file_path(settings.save_keys_path, error)) return false;
        outputs.keys_path = settings.save_keys_path;
    }
    if (!settings.wav_path.empty() && !wav_open(outputs.wav, settings.wav_path, error)) {
        return false;
    }
    if (!settings.video_path.empty() && !start_video(outputs, settings, error)) {
        std::string ignored;
        wav_close(outputs.wav, ignored);
        return false;
    }
    // Only now that everything could be opened: what an earlier run left
    // goes, so that the directory ends up holding this run's frames only.
    for (const fs::path& p : left) {
        if (unlink(p.c_str()) != 0 && errno != ENOENT) {
            error = "cannot remove " + quote_path(p.string()) + ": " + std::strerror(errno);
            std::string ignored;
            wav_close(outputs.wav, ignored);
            outputs.video.reset();
            return false;
        }
    }
    return true;
}

bool frame_outputs_want_samples(const FrameOutputs& outputs) {
    return outputs.wav.fd >= 0 ||
           (outputs.video && video_format_has_sound(outputs.video->settings().format));
}

bool write_frame_outputs(FrameOutputs& outputs, const FrameView& frame,
                         std::span<const int16_t> samples, std::string& error) {
    // The sound first: a frame whose sound no longer fits the WAV file is
    // not written at all, so that every output ends with the same frame.
    if (!wav_has_room(outputs.wav, samples.size())) {
        error = sound_error(outputs, frame.number, kWavFullCause);
        return false;
    }
    if (!write_checksum_line(outputs, frame, error) || !write_frame_file(outputs, frame, error) ||
        !append_sound(outputs, frame.number, samples, error) ||
        !add_video_frame(outputs, frame, samples, error)) {
        return false;
    }
    outputs.last_frame = frame.number;
    return true;
}

bool write_shown_frame_outputs(FrameOutputs& outputs, const FrameView& frame, std::string& error) {
    if (!write_checksum_line(outputs, frame, error) || !write_frame_file(outputs, frame, error)) {
        return false;
    }
    outputs.last_frame = frame.number;
    return true;
}

std::unique_ptr<VideoWriter> take_video_output(FrameOutputs& outputs) {
    return std::move(outputs.video);
}

RunEnd show_exit_end(int status, std::string_view console) {
    RunEnd end;
    end.kind = RunEndKind::kShowExit;
    end.status = status;
    end.console = console;
    return end;
}

RunEnd signal_end(int signal) {
    RunEnd end;
    end.kind = RunEndKind::kSignal;
    end.signal = signal;
    return end;
}

RunEnd failed_end(std::string error) {
    RunEnd end;
    end.kind = RunEndKind::kFailed;
    end.error = std::move(error);
    return end;
}

std::string video_cut_note(const VideoWriter& writer, const VideoResult& result) {
    return "the encoder could not finish in time; the video " + quote_path(writer.settings().path) +
           " ends after " + std::to_string(result.frames) + " of its " +
           std::to_string(writer.frames()) + " frames";
}

std::string video_empty_note(const VideoWriter& writer) {
    return "no frame was recorded, so there is no video " + quote_path(writer.settings().path);
}

int64_t remaining_ms(std::chrono::steady_clock::time_point deadline) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    return std::max<int64_t>(left.count(), 0);
}

std::string signal_name(int signal) {
    switch (signal) {
        case SIGINT:
            return "SIGINT";
        case SIGTERM:
            return "SIGTERM";
        case SIGHUP:
            return "SIGHUP";
        default:
            return "signal " + std::to_string(signal);
    }
}

int finish_frame_outputs(FrameOutputs& outputs, std::span<const int16_t> exit_samples,
                         const RunEnd& end, const KeyLog& keys, const TakeHeader& take) {
    int status = 0;
    switch (end.kind) {
        case RunEndKind::kShowExit:
            status = end.status;
            break;
        case RunEndKind::kFrameLimit:
            break;
        case RunEndKind::kSignal:
            status = kExitSignalBase + end.signal;
            break;
        case RunEndKind::kFailed:
            status = kExitFailure;
            report(end.error);
            break;
    }
    auto fail = [&status](const std::string& line) {
        report(line);
        status = kExitFailure;
    };
    if (outputs.video_failed) status = kExitFailure;

    // The sound up to the show's exit (within its last frame).
    const bool exited = end.kind == RunEndKind::kShowExit;
    if (exited && !outputs.wav.failed) {
        std::string cause;
        if (!wav_append(outputs.wav, exit_samples, cause)) fail(sound_error(outputs, 0, cause));
    }
    std::string error;
    if (!wav_close(outputs.wav, error)) fail(error);
    if (outputs.video) {
        VideoWriter& video = *outputs.video;
        if (exited && !outputs.video_failed) video.add_samples(exit_samples);
        const VideoResult r = video.finish(
            outputs.live && outputs.video_deadline ? remaining_ms(*outputs.video_deadline) : -1);
        switch (r.end) {
            case VideoEnd::kSaved:
                if (outputs.live && !outputs.quiet) report("saved " + video.settings().path);
                break;
            case VideoEnd::kCut:
                fail(video_cut_note(video, r));
                break;
            case VideoEnd::kEmpty:
                if (!outputs.quiet) report(video_empty_note(video));
                break;
            case VideoEnd::kFailed:
                fail(r.error);
                break;
        }
        outputs.video.reset();
    }
    if (!outputs.keys_path.empty() && !save_key_file(outputs.keys_path, keys, take, error)) {
        fail(error);
    }
    if (outputs.out != nullptr && !outputs.out_failed) {
        const bool written = !exited || end.console.empty() ||
                             std::fwrite(end.console.data(), 1, end.console.size(), outputs.out) ==
                                 end.console.size();
        if (!written || std::fflush(outputs.out) != 0) {
            outputs.out_failed = true;
            fail(out_error(errno));
        }
    }
    // Said last: by now every output is complete up to that frame.
    if (end.kind == RunEndKind::kSignal) {
        report("stopped by " + signal_name(end.signal) + " after frame " +
               std::to_string(outputs.last_frame));
    }
    return status;
}

}  // namespace korva
