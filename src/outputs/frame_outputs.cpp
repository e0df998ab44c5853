#include "outputs/frame_outputs.h"

#include <fcntl.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <span>
#include <system_error>

#include "core/app/core.h"
#include "core/app/exits.h"
#include "outputs/key_file.h"
#include "outputs/png_frame.h"
#include "player/checksum.h"
#include "player/keys.h"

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

// The sound of the frame the show was just stepped to (or of its exit).
std::span<const int16_t> render_samples(FrameOutputs& outputs, Show& show) {
    outputs.sample_count = 0;
    if (outputs.want_samples) {
        outputs.sample_count = render_show_sound(outputs.sound, show, outputs.samples);
    }
    return std::span<const int16_t>(outputs.samples).first(outputs.sample_count);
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

// Writing ahead: the frame handed in before is done once its file is
// written: its sound goes to the WAV file.
bool finish_earlier_frame(FrameOutputs& o, std::string& error) {
    RecordedFrame* earlier = o.ahead->take();
    if (earlier == nullptr) return true;
    if (!earlier->error.empty()) {
        error = earlier->error;
        return false;
    }
    if (!append_sound(o, earlier->number, earlier->samples, error)) return false;
    o.last_frame = earlier->number;
    return true;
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

bool open_frame_outputs(FrameOutputs& outputs, const Settings& options, std::FILE* out,
                        bool sound_device, std::string& error) {
    outputs.out = out;
    outputs.checksums = options.checksums;
    std::vector<fs::path> left;
    if (!options.record_dir.empty()) {
        if (!prepare_record_dir(options.record_dir, options.overwrite, left, error)) return false;
        outputs.record_dir = options.record_dir;
        outputs.recorded.path.reserve(options.record_dir.size() + 40);
        outputs.recorded.temp_path.reserve(options.record_dir.size() + 40);
        outputs.file_mode = creation_mode();
    }
    if (!options.save_keys_path.empty()) {
        if (!check_key_file_path(options.save_keys_path, error)) return false;
        outputs.keys_path = options.save_keys_path;
    }
    if (!options.wav_path.empty() && !wav_open(outputs.wav, options.wav_path, error)) return false;
    // Only now that everything could be opened: what an earlier run left
    // goes, so that the directory ends up holding this run's frames only.
    for (const fs::path& p : left) {
        if (unlink(p.c_str()) != 0 && errno != ENOENT) {
            error = "cannot remove " + quote_path(p.string()) + ": " + std::strerror(errno);
            std::string ignored;
            wav_close(outputs.wav, ignored);
            return false;
        }
    }
    outputs.want_samples = sound_device || outputs.wav.fd >= 0;
    if (outputs.want_samples) outputs.samples.assign(kMaxSamplesPerFrame, 0);
    // Without the thread, files are written where their frames are handed in.
    if (outputs.write_ahead && !outputs.record_dir.empty()) {
        outputs.ahead = WriteAhead::start(outputs.record_dir, outputs.file_mode);
    }
    return true;
}

bool write_frame_outputs(FrameOutputs& outputs, Show& show, std::string& error) {
    const FrameView frame = current_frame(show);
    return write_frame_outputs(outputs, frame, render_samples(outputs, show), error);
}

bool write_frame_outputs(FrameOutputs& outputs, const FrameView& frame,
                         std::span<const int16_t> samples, std::string& error) {
    RecordedFrame* recorded = nullptr;
    if (!outputs.record_dir.empty()) {
        // Encoded first: writing ahead, while the file of the frame before
        // is still being written.
        recorded = outputs.ahead ? &outputs.ahead->next() : &outputs.recorded;
        recorded->number = frame.number;
        recorded->file = encode_frame_png(recorded->png, frame.visible, frame.dac);
    }
    if (outputs.ahead && !finish_earlier_frame(outputs, error)) return false;
    // The sound first: a frame whose sound no longer fits the WAV file is
    // not written at all, so that every output ends with the same frame.
    if (!wav_has_room(outputs.wav, samples.size())) {
        error = sound_error(outputs, frame.number, kWavFullCause);
        return false;
    }
    if (outputs.checksums && outputs.out != nullptr && !outputs.out_failed) {
        if (std::fprintf(outputs.out, "%" PRIu64 " %08" PRIx32 "\n", frame.number,
                         frame_checksum(frame.visible, frame.dac)) < 0 ||
            (outputs.flush_each_frame && std::fflush(outputs.out) != 0)) {
            outputs.out_failed = true;
            error = out_error(errno);
            return false;
        }
    }
    if (outputs.ahead) {
        // The sound waits for the file.
        recorded->samples.assign(samples.begin(), samples.end());
        outputs.ahead->hand_in();
        return true;
    }
    if (recorded != nullptr &&
        !write_recorded_frame(outputs.record_dir, outputs.file_mode, *recorded)) {
        error = recorded->error;
        return false;
    }
    if (!append_sound(outputs, frame.number, samples, error)) return false;
    outputs.last_frame = frame.number;
    return true;
}

void skip_frame_outputs(FrameOutputs& outputs, Show& show) {
    render_samples(outputs, show);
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

int finish_frame_outputs(FrameOutputs& outputs, Show& show, const RunEnd& end, const KeyLog& keys) {
    const std::span<const int16_t> last = end.kind == RunEndKind::kShowExit
                                              ? render_samples(outputs, show)
                                              : std::span<const int16_t>();
    return finish_frame_outputs(outputs, last, end, keys);
}

int finish_frame_outputs(FrameOutputs& outputs, std::span<const int16_t> last_samples,
                         const RunEnd& end, const KeyLog& keys) {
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

    // The frame whose file is being written is finished first, so that the
    // sound goes on from it (or stops there when its file failed).
    bool last_failed = false;
    if (outputs.ahead) {
        std::string error;
        if (!finish_earlier_frame(outputs, error)) {
            last_failed = true;
            fail(error);
        }
        outputs.ahead.reset();
    }

    // The sound up to the show's exit (within its last frame).
    if (end.kind == RunEndKind::kShowExit && !outputs.wav.failed && !last_failed) {
        std::string cause;
        if (!wav_append(outputs.wav, last_samples, cause)) fail(sound_error(outputs, 0, cause));
    }
    std::string error;
    if (!wav_close(outputs.wav, error)) fail(error);
    if (!outputs.keys_path.empty() && !save_key_file(outputs.keys_path, keys, error)) fail(error);
    if (outputs.out != nullptr && !outputs.out_failed) {
        const bool written = end.kind != RunEndKind::kShowExit || end.console.empty() ||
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
