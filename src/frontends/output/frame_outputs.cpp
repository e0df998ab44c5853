#include "frontends/output/frame_outputs.h"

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

#include "app/core.h"
#include "app/exits.h"
#include "frontends/checksum.h"
#include "frontends/keys.h"
#include "frontends/output/key_file.h"
#include "frontends/output/png_frame.h"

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

// Writes the frame under a fresh temporary name in the record directory,
// then gives it its name: a frame file is whole or absent, and an entry
// already there (a symbolic link included) is replaced, never written
// through.
// A frame whose name is free is written into an unnamed file of the
// directory and linked in under its name once whole: one directory
// operation instead of two, and nothing left behind by a run that is killed
// meanwhile. False when that way is not open here (a file system without
// unnamed files, a name already taken): the caller goes the other way.
// A write that fails is a failure either way: `err` says why.
bool link_whole_file(const FrameOutputs& o, std::span<const uint8_t> png, int& err) {
#if defined(O_TMPFILE)
    // The mode given is the frames' own: 0666 less the umask, as for any new file.
    const int fd = open(o.record_dir.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0666);
    if (fd < 0) return false;
    if (!write_all(fd, png, err)) {
        close(fd);
        return true;  // failed, and the other way would fail alike
    }
    char self[40];
    std::snprintf(self, sizeof self, "/proc/self/fd/%d", fd);
    const bool linked =
        linkat(AT_FDCWD, self, AT_FDCWD, o.png_path.c_str(), AT_SYMLINK_FOLLOW) == 0;
    if (close(fd) != 0 && linked) err = errno;
    return linked;
#else
    (void)o;
    (void)png;
    (void)err;
    return false;
#endif
}

// Writes the frame under a fresh temporary name in the record directory,
// then gives it its name: a frame file is whole or absent, and an entry
// already there (a symbolic link included) is replaced, never written
// through.
bool write_recorded_frame(FrameOutputs& o, const FrameView& frame, std::string& error) {
    const std::string name = frame_file_name(frame.number);
    o.png_path = o.record_dir;
    o.png_path += '/';
    o.png_path += name;
    const auto failed = [&](int err) {
        error = "cannot write frame " + std::to_string(frame.number) + " to " +
                quote_path(o.png_path) + ": " + std::strerror(err);
        return false;
    };
    // The file, encoded in memory, goes out in one write.
    const std::span<const uint8_t> png = encode_frame_png(o.png, frame.visible, frame.dac);
    int err = 0;
    if (link_whole_file(o, png, err)) return err == 0 || failed(err);

    o.temp_path = o.record_dir;
    o.temp_path += "/.";
    o.temp_path += name;
    o.temp_path += "-XXXXXX";
    const int fd = mkostemp(o.temp_path.data(), O_CLOEXEC);
    if (fd < 0) return failed(errno);
    if (fchmod(fd, static_cast<mode_t>(o.file_mode)) != 0) {
        err = errno;
    } else {
        write_all(fd, png, err);
    }
    if (close(fd) != 0 && err == 0) err = errno;
    if (err != 0) {
        unlink(o.temp_path.c_str());
        return failed(err);
    }
    if (rename(o.temp_path.c_str(), o.png_path.c_str()) != 0) {
        err = errno;
        unlink(o.temp_path.c_str());
        return failed(err);
    }
    return true;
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

bool open_frame_outputs(FrameOutputs& outputs, const Options& options, std::FILE* out,
                        bool sound_device, std::string& error) {
    outputs.out = out;
    outputs.checksums = options.checksums;
    std::vector<fs::path> left;
    if (!options.record_dir.empty()) {
        if (!prepare_record_dir(options.record_dir, options.overwrite, left, error)) return false;
        outputs.record_dir = options.record_dir;
        outputs.png_path.reserve(options.record_dir.size() + 40);
        outputs.temp_path.reserve(options.record_dir.size() + 40);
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
    return true;
}

bool write_frame_outputs(FrameOutputs& outputs, Show& show, std::string& error) {
    const FrameView frame = current_frame(show);
    return write_frame_outputs(outputs, frame, render_samples(outputs, show), error);
}

bool write_frame_outputs(FrameOutputs& outputs, const FrameView& frame,
                         std::span<const int16_t> samples, std::string& error) {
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
    if (!outputs.record_dir.empty() && !write_recorded_frame(outputs, frame, error)) return false;
    if (!samples.empty()) {
        std::string cause;
        if (!wav_append(outputs.wav, samples, cause)) {
            error = sound_error(outputs, frame.number, cause);
            return false;
        }
    }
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

    // The sound up to the show's exit (within its last frame).
    if (end.kind == RunEndKind::kShowExit && !outputs.wav.failed) {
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
