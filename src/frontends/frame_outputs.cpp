/*
 * Carries one FrameOutputs record through a run: opened once, advanced frame by frame, then
 * finished. Opening sizes the text and sample buffers and sorts the typed texts, and the later
 * calls rely on all three. Frame numbers must not go backwards, because the cursor into the typed
 * texts only moves forward. Checksum text collects in the sink and goes out when the next line
 * does not fit or the run finishes, while a PNG that cannot be written leaves by exception.
 */
#include "frontends/frame_outputs.h"

#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <system_error>

#include "frontends/checksum.h"
#include "frontends/png_frame.h"

namespace korva {

namespace {

constexpr std::size_t kTextBufferBytes = 1 << 20;

bool prepare_record_dir(const std::string& dir, std::string& error) {
    namespace fs = std::filesystem;
    std::error_code ec;
    fs::create_directories(dir, ec);
    if (ec) {
        error = "cannot create the record directory " + dir + ": " + ec.message();
        return false;
    }
    if (!fs::is_directory(dir, ec)) {
        error = "the record path " + dir + " is not a directory";
        return false;
    }
    // Writing a file is the only sure test (permissions alone say little,
    // e.g. for root or a read-only file system).
    // The probe gets a fresh name, so no file of the user's is touched.
    std::string probe = (fs::path(dir) / ".korva-demo-write-test-XXXXXX").string();
    // mkstemp replaces the X's inside the string itself, so afterwards `probe` holds the real name
    // that the removal below needs.
    const int fd = mkstemp(probe.data());
    if (fd < 0) {
        error = "cannot write into the record directory " + dir + ": " + std::strerror(errno);
        return false;
    }
    close(fd);
    fs::remove(probe, ec);
    return true;
}

[[noreturn]] void fail_run(const std::string& why) {
    std::fprintf(stderr, "%s: %s\n", kProgramName, why.c_str());
    throw ProgramExit{kExitFailure};
}

}  // namespace

// Text that does not fit in the remaining space forces a flush first, which keeps the output in
// order. With a 256-byte buffer holding 200, a write of 60 finds 56 free, so the 200 go out and
// the 60 start at offset 0. A piece larger than the whole buffer always takes that flush too, so
// it can then bypass the buffer without overtaking earlier text.
void sink_write(TextSink& sink, const char* bytes, std::size_t count) {
    if (sink.buffer.size() - sink.used < count) sink_flush(sink);
    if (count > sink.buffer.size()) {
        std::fwrite(bytes, 1, count, sink.file);
        return;
    }
    std::memcpy(sink.buffer.data() + sink.used, bytes, count);
    sink.used += count;
}

// Without a file the gathered text is discarded, but `used` still returns to 0 so that the space
// can be filled again.
void sink_flush(TextSink& sink) {
    if (sink.used != 0 && sink.file != nullptr)
        std::fwrite(sink.buffer.data(), 1, sink.used, sink.file);
    sink.used = 0;
    if (sink.file != nullptr) std::fflush(sink.file);
}

bool open_frame_outputs(FrameOutputs& outputs, const Options& options, std::FILE* out,
                        bool sound_device, std::string& error) {
    outputs.out.file = out;
    // The size matters here, not just the capacity: sink_write takes buffer.size() as its limit.
    outputs.out.buffer.assign(options.checksums ? kTextBufferBytes : 256, '\0');
    outputs.checksums = options.checksums;
    outputs.stop_frame = options.frames.value_or(0);
    outputs.typed = options.typed;
    std::stable_sort(outputs.typed.begin(), outputs.typed.end(),
                     [](const TypedText& a, const TypedText& b) { return a.frame < b.frame; });
    if (!options.record_dir.empty()) {
        if (!prepare_record_dir(options.record_dir, error)) return false;
        outputs.record_dir = options.record_dir;
        // Leaves room for the slash and the file name, so that rebuilding the path for a frame
        // need not allocate.
        outputs.png_path.reserve(options.record_dir.size() + 40);
    }
    if (!options.wav_path.empty() && !wav_open(outputs.wav, options.wav_path, error)) return false;
    // Must follow wav_open, since an open WAV file is one of the two reasons to render samples.
    outputs.want_samples = sound_device || outputs.wav.file != nullptr;
    if (outputs.want_samples) outputs.samples.assign(kMaxSamplesPerFrame, 0);
    return true;
}

void produce_frame_outputs(FrameOutputs& outputs, Pc& pc, uint64_t frame) {
    if (outputs.checksums) {
        char line[kMaxChecksumLine];
        // The formatter fills `line` and returns its length; both happen before sink_write is
        // entered, so it sees the finished text.
        sink_write(outputs.out, line, format_checksum_line(line, frame, frame_checksum(pc)));
    }
    if (!outputs.record_dir.empty()) {
        outputs.png_path = outputs.record_dir;
        outputs.png_path += '/';
        outputs.png_path += frame_file_name(frame);
        std::string error;
        if (!write_frame_png(outputs.png_path, pc.vram.data(), pc.dac.data(), error)) {
            fail_run(error);
        }
    }
    outputs.sample_count = 0;
    if (outputs.want_samples) {
        outputs.sample_count =
            render_sound(outputs.sound, pc.speaker_edges, pc.now_ns, outputs.samples);
        // The edges may go only once render_sound has read them for this frame.
        pc.speaker_edges.clear();
        wav_append(outputs.wav, std::span(outputs.samples).first(outputs.sample_count));
    }
}

void type_frame_keys(FrameOutputs& outputs, Pc& pc, uint64_t frame) {
    // Entries for earlier frames are passed over without being typed. With texts for frames 3 and
    // 5 and a call for 5 straight after 2, the first is dropped and the second typed.
    while (outputs.next_typed < outputs.typed.size() &&
           outputs.typed[outputs.next_typed].frame <= frame) {
        const TypedText& t = outputs.typed[outputs.next_typed++];
        if (t.frame != frame) continue;  // a frame that was never produced
        for (const char c : t.bytes) type_key(pc, static_cast<uint8_t>(c));
    }
}

int finish_frame_outputs(FrameOutputs& outputs, Pc& pc, int status) {
    if (outputs.want_samples) {
        // Room for the samples completed but not yet rendered. The inner min keeps the unsigned
        // subtraction from wrapping: 1000 completed with next_sample at 900 gives 100, and with
        // next_sample at 1200 gives 0. The outer min bounds the allocation to four frames' worth.
        std::vector<int16_t> rest(static_cast<std::size_t>(std::min<uint64_t>(
            samples_completed_by(pc.now_ns) -
                std::min(samples_completed_by(pc.now_ns), outputs.sound.next_sample),
            kMaxSamplesPerFrame * 4)));
        const std::size_t count = render_sound(outputs.sound, pc.speaker_edges, pc.now_ns, rest);
        pc.speaker_edges.clear();
        wav_append(outputs.wav, std::span(rest).first(count));
    }
    std::string error;
    // A failed close replaces whatever status the run left with, yet the remaining text is still
    // written.
    if (!wav_close(outputs.wav, error)) {
        std::fprintf(stderr, "%s: %s\n", kProgramName, error.c_str());
        status = kExitFailure;
    }
    // The sink has to be emptied before the console bytes, which go straight to the file and would
    // otherwise come out ahead of the last checksum lines.
    sink_flush(outputs.out);
    if (outputs.out.file != nullptr) {
        std::fwrite(pc.console.data(), 1, pc.console.size(), outputs.out.file);
        std::fflush(outputs.out.file);
    }
    return status;
}

}  // namespace korva
