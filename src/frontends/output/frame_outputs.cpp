#include "frontends/output/frame_outputs.h"

#include <stdlib.h>
#include <unistd.h>

#include <cerrno>
#include <cinttypes>
#include <cstring>
#include <filesystem>
#include <span>
#include <system_error>

#include "app/core.h"
#include "app/exits.h"
#include "frontends/checksum.h"
#include "frontends/output/key_file.h"
#include "frontends/output/png_frame.h"

namespace korva {

namespace {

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
        error = "cannot create the " + what + " directory " + dir + ": " + ec.message();
        return false;
    }
    if (!fs::is_directory(dir, ec)) {
        error = "the " + what + " path " + dir + " is not a directory";
        return false;
    }
    // Writing a file is the only sure test (permissions alone say little,
    // e.g. for root or a read-only file system).
    // The probe gets a fresh name, so no file of the user's is touched.
    std::string probe = (fs::path(dir) / ".korva-demo-write-test-XXXXXX").string();
    const int fd = mkstemp(probe.data());
    if (fd < 0) {
        error = "cannot write into the " + what + " directory " + dir + ": " + std::strerror(errno);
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
    if (!options.record_dir.empty()) {
        if (!prepare_output_dir(options.record_dir, "record", error)) return false;
        outputs.record_dir = options.record_dir;
        outputs.png_path.reserve(options.record_dir.size() + 40);
    }
    if (!options.save_keys_path.empty()) {
        if (!check_key_file_path(options.save_keys_path, error)) return false;
        outputs.keys_path = options.save_keys_path;
    }
    if (!options.wav_path.empty() && !wav_open(outputs.wav, options.wav_path, error)) return false;
    outputs.want_samples = sound_device || outputs.wav.file != nullptr;
    if (outputs.want_samples) outputs.samples.assign(kMaxSamplesPerFrame, 0);
    return true;
}

bool write_frame_outputs(FrameOutputs& outputs, Show& show, std::string& error) {
    const FrameView frame = current_frame(show);
    return write_frame_outputs(outputs, frame, render_samples(outputs, show), error);
}

bool write_frame_outputs(FrameOutputs& outputs, const FrameView& frame,
                         std::span<const int16_t> samples, std::string& error) {
    if (outputs.checksums && outputs.out != nullptr) {
        std::fprintf(outputs.out, "%" PRIu64 " %08" PRIx32 "\n", frame.number,
                     frame_checksum(frame.visible, frame.dac));
    }
    if (!outputs.record_dir.empty()) {
        outputs.png_path = outputs.record_dir;
        outputs.png_path += '/';
        outputs.png_path += frame_file_name(frame.number);
        if (!write_frame_png(outputs.png_path, frame.visible, frame.dac, error)) return false;
    }
    wav_append(outputs.wav, samples);
    return true;
}

void skip_frame_outputs(FrameOutputs& outputs, Show& show) {
    render_samples(outputs, show);
}

int finish_frame_outputs(FrameOutputs& outputs, Show& show, int status, std::string_view console,
                         const KeyLog& keys) {
    return finish_frame_outputs(outputs, render_samples(outputs, show), status, console, keys);
}

int finish_frame_outputs(FrameOutputs& outputs, std::span<const int16_t> last_samples, int status,
                         std::string_view console, const KeyLog& keys) {
    wav_append(outputs.wav, last_samples);
    std::string error;
    if (!wav_close(outputs.wav, error)) {
        std::fprintf(stderr, "%s: %s\n", kProgramName, error.c_str());
        status = kExitFailure;
    }
    if (!outputs.keys_path.empty() && !save_key_file(outputs.keys_path, keys, error)) {
        std::fprintf(stderr, "%s: %s\n", kProgramName, error.c_str());
        status = kExitFailure;
    }
    if (outputs.out != nullptr) {
        if (!console.empty()) std::fwrite(console.data(), 1, console.size(), outputs.out);
        std::fflush(outputs.out);
    }
    return status;
}

}  // namespace korva
