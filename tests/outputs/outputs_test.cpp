// Recorded frames and the WAV file.
#include <gtest/gtest.h>
#include <png.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <regex>
#include <string>
#include <vector>

#include "core/app/core.h"
#include "core/pc/pc.h"
#include "outputs/frame_outputs.h"
#include "outputs/png_frame.h"
#include "outputs/wav.h"
#include "player/timeline.h"
#include "support/temp_dir.h"
#include "support/tiny_disk.h"

namespace korva {
namespace {

namespace fs = std::filesystem;

using korva::testing::TempDir;
using korva::testing::TinyDisk;

std::vector<uint8_t> read_file(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

uint32_t le32(const std::vector<uint8_t>& b, std::size_t at) {
    return uint32_t{b[at]} | uint32_t{b[at + 1]} << 8 | uint32_t{b[at + 2]} << 16 |
           uint32_t{b[at + 3]} << 24;
}
uint16_t le16(const std::vector<uint8_t>& b, std::size_t at) {
    return static_cast<uint16_t>(b[at] | b[at + 1] << 8);
}

// A frame and DAC with every byte position distinguishable.
void fill_test_frame(Pc& pc) {
    for (std::size_t i = 0; i < pc.vram.size(); ++i) {
        pc.vram[i] = static_cast<uint8_t>((i * 7 + i / 320) & 0xFF);
    }
    for (std::size_t i = 0; i < pc.dac.size(); ++i)
        pc.dac[i] = static_cast<uint8_t>((i * 5) & 0x3F);
}

TEST(RecordedFrame, ReadsBackAsTheFrameAndPalette) {
    TempDir dir;
    Pc pc = make_pc(64);
    fill_test_frame(pc);
    pc.dac[0] = 63;  // 6-bit 63 is 8-bit 255, 1 is 4, 16 is 65
    pc.dac[1] = 1;
    pc.dac[2] = 16;
    const fs::path file = dir.path() / frame_file_name(7);
    EXPECT_EQ(file.filename(), "frame-000007.png");
    std::string error;
    ASSERT_TRUE(write_frame_png(file.string(), pc.vram.data(), pc.dac.data(), error)) << error;

    std::FILE* f = std::fopen(file.c_str(), "rb");
    ASSERT_NE(f, nullptr);
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    png_init_io(png, f);
    png_read_png(png, info, PNG_TRANSFORM_IDENTITY, nullptr);
    EXPECT_EQ(png_get_image_width(png, info), 320u);
    EXPECT_EQ(png_get_image_height(png, info), 200u);
    EXPECT_EQ(png_get_bit_depth(png, info), 8);
    EXPECT_EQ(png_get_color_type(png, info), PNG_COLOR_TYPE_PALETTE);

    png_colorp palette = nullptr;
    int entries = 0;
    ASSERT_TRUE(png_get_PLTE(png, info, &palette, &entries));
    ASSERT_EQ(entries, 256);
    EXPECT_EQ(palette[0].red, 255);
    EXPECT_EQ(palette[0].green, 4);
    EXPECT_EQ(palette[0].blue, 65);
    for (int i = 0; i < 256; ++i) {
        const uint8_t r = pc.dac[i * 3], g = pc.dac[i * 3 + 1], b = pc.dac[i * 3 + 2];
        EXPECT_EQ(palette[i].red, (r << 2) | (r >> 4));
        EXPECT_EQ(palette[i].green, (g << 2) | (g >> 4));
        EXPECT_EQ(palette[i].blue, (b << 2) | (b >> 4));
    }

    png_uint_32 xppu = 0, yppu = 0;
    int unit = -1;
    ASSERT_TRUE(png_get_pHYs(png, info, &xppu, &yppu, &unit));
    EXPECT_EQ(xppu, 6u);
    EXPECT_EQ(yppu, 5u);
    EXPECT_EQ(unit, PNG_RESOLUTION_UNKNOWN);

    png_bytepp rows = png_get_rows(png, info);
    bool same = true;
    for (int r = 0; r < 200; ++r) {
        same = same && std::equal(rows[r], rows[r] + 320, pc.vram.begin() + r * 320);
    }
    EXPECT_TRUE(same);
    png_destroy_read_struct(&png, &info, nullptr);
    std::fclose(f);
}

TEST(RecordedFrame, UnwritablePathIsReported) {
    TempDir dir;
    Pc pc = make_pc(64);
    std::string error;
    const fs::path file = dir.path() / "missing" / "frame.png";
    EXPECT_FALSE(write_frame_png(file.string(), pc.vram.data(), pc.dac.data(), error));
    EXPECT_NE(error.find(file.string()), std::string::npos) << error;
}

TEST(Wav, HeaderCarriesTheSizesAndFormat) {
    TempDir dir;
    const fs::path file = dir.path() / "out.wav";
    WavWriter wav;
    std::string error;
    ASSERT_TRUE(wav_open(wav, file.string(), error)) << error;
    std::vector<int16_t> samples(3001);
    for (std::size_t i = 0; i < samples.size(); ++i)
        samples[i] = static_cast<int16_t>(i * 13 - 20000);
    ASSERT_TRUE(wav_append(wav, std::span(samples).first(1000), error)) << error;
    ASSERT_TRUE(wav_append(wav, std::span(samples).subspan(1000), error)) << error;
    ASSERT_TRUE(wav_close(wav, error)) << error;

    const auto b = read_file(file);
    ASSERT_EQ(b.size(), 44u + 2 * 3001);
    EXPECT_EQ(std::string(b.begin(), b.begin() + 4), "RIFF");
    EXPECT_EQ(le32(b, 4), b.size() - 8);
    EXPECT_EQ(std::string(b.begin() + 8, b.begin() + 16), "WAVEfmt ");
    EXPECT_EQ(le32(b, 16), 16u);
    EXPECT_EQ(le16(b, 20), 1);  // PCM
    EXPECT_EQ(le16(b, 22), 1);  // mono
    EXPECT_EQ(le32(b, 24), 48000u);
    EXPECT_EQ(le32(b, 28), 96000u);
    EXPECT_EQ(le16(b, 32), 2);
    EXPECT_EQ(le16(b, 34), 16);
    EXPECT_EQ(std::string(b.begin() + 36, b.begin() + 40), "data");
    EXPECT_EQ(le32(b, 40), 2u * 3001);
    EXPECT_EQ(static_cast<int16_t>(le16(b, 44 + 2 * 1500)), samples[1500]);
}

TEST(Wav, UnwritablePathIsReported) {
    WavWriter wav;
    std::string error;
    EXPECT_FALSE(wav_open(wav, "/nonexistent-korva-dir/out.wav", error));
    EXPECT_NE(error.find("/nonexistent-korva-dir/out.wav"), std::string::npos);
    EXPECT_TRUE(wav_close(wav, error));  // closing what never opened is harmless
}

// A file that is full takes no part of what does not fit, and its header
// says what it holds.
TEST(Wav, AFullFileRefusesMoreSamplesWhole) {
    TempDir dir;
    const fs::path file = dir.path() / "full.wav";
    WavWriter wav;
    std::string error;
    ASSERT_TRUE(wav_open(wav, file.string(), error)) << error;
    wav.max_samples = 1500;
    const std::vector<int16_t> samples(1000, 7);
    EXPECT_TRUE(wav_has_room(wav, 1000));
    ASSERT_TRUE(wav_append(wav, samples, error)) << error;
    EXPECT_FALSE(wav_has_room(wav, 501));
    EXPECT_TRUE(wav_has_room(wav, 500));
    std::string cause;
    EXPECT_FALSE(wav_append(wav, samples, cause));
    EXPECT_EQ(cause, kWavFullCause);
    ASSERT_TRUE(wav_close(wav, error)) << error;
    const auto b = read_file(file);
    ASSERT_EQ(b.size(), 44u + 2 * 1000);
    EXPECT_EQ(le32(b, 40), 2u * 1000);
    EXPECT_EQ(le32(b, 4), b.size() - 8);
}

// The player's timeline as the headless runner has it: sound made, no
// snapshots, ESC typed when frame `esc` begins (0: never).
Timeline run_timeline(uint64_t esc = 0) {
    TimelineSettings settings;
    settings.snapshots = false;
    if (esc != 0) settings.scripted = {{esc, "\x1b"}};
    return make_timeline(std::move(settings));
}

std::span<const int16_t> samples_of(const Timeline& t) {
    return std::span(t.samples).first(t.sample_count);
}

// When a WAV file cannot take a frame's sound, that frame is not written
// at all: the checksum lines, the sound and the end of the run agree.
TEST(FrameOutputs, AFrameWhoseSoundDoesNotFitEndsTheRunBeforeIt) {
    TempDir dir;
    Settings options;
    options.checksums = true;
    options.wav_path = (dir.path() / "sound.wav").string();
    std::FILE* out = std::tmpfile();
    ASSERT_NE(out, nullptr);
    FrameOutputs outputs;
    std::string error;
    ASSERT_TRUE(open_frame_outputs(outputs, options, out, false, error)) << error;
    constexpr uint64_t kFits = 50;
    const uint64_t room = samples_completed_by(kFits * kRetracePeriodNs);
    outputs.wav.max_samples = room + 100;  // less than a frame more

    Timeline t = run_timeline();
    uint64_t frame = 0;
    while (frame < 1000) {
        ASSERT_EQ(play_frame(t).kind, StepKind::kFrame);
        if (!write_frame_outputs(outputs, current_frame(*t.show), samples_of(t), error)) break;
        ++frame;
    }
    EXPECT_EQ(frame, kFits);
    EXPECT_EQ(outputs.last_frame, kFits);
    EXPECT_EQ(error,
              "cannot write the sound of frame 51 to '" + options.wav_path + "': " + kWavFullCause);
    EXPECT_EQ(finish_frame_outputs(outputs, {}, failed_end(error), {}), 1);

    std::rewind(out);
    std::string text;
    for (int c; (c = std::fgetc(out)) != EOF;) text += static_cast<char>(c);
    std::fclose(out);
    EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), static_cast<long>(kFits));
    EXPECT_EQ(text.substr(text.rfind('\n', text.size() - 2) + 1, 3), "50 ");
    const auto b = read_file(options.wav_path);
    EXPECT_EQ(b.size(), 44 + 2 * room);
    EXPECT_EQ(le32(b, 40), 2 * room);
}

// ---- a recording run ------------------------------------------------------

// What a recording run left: the record directory's files by name, the
// checksum lines and the WAV file's bytes, and how it ended.
struct Recording {
    std::map<std::string, std::vector<uint8_t>> frames;
    std::string lines;
    std::vector<uint8_t> wav;
    int status = -1;
    std::string error;  // of the write that failed, if one did
    uint64_t last_frame = 0;
    uint64_t exit_samples = 0;  // the sound after the last frame, up to the show's exit
};

std::string text_of(std::FILE* f) {
    std::rewind(f);
    std::string text;
    for (int c; (c = std::fgetc(f)) != EOF;) text += static_cast<char>(c);
    return text;
}

// Records the show into `frames` (with its sound into `wav`) up to frame
// `last`, or until ESC typed at frame `esc` ends the show, or until a write
// fails, as the headless runner does.
Recording record_show(const fs::path& frames, const fs::path& wav, uint64_t last,
                      uint64_t esc = 0) {
    Recording r;
    Settings options;
    options.checksums = true;
    options.record_dir = frames.string();
    options.wav_path = wav.string();
    std::FILE* out = std::tmpfile();
    if (out == nullptr) return r;
    FrameOutputs outputs;
    if (!open_frame_outputs(outputs, options, out, false, r.error)) {
        std::fclose(out);
        return r;
    }
    Timeline t = run_timeline(esc);
    RunEnd end;
    std::span<const int16_t> exit_samples;
    for (;;) {
        const Step step = play_frame(t);
        if (step.kind == StepKind::kExit) {
            end = show_exit_end(step.status, step.console);
            exit_samples = samples_of(t);
            break;
        }
        if (!write_frame_outputs(outputs, current_frame(*t.show), samples_of(t), r.error)) {
            end = failed_end(r.error);
            break;
        }
        if (step.frame == last) break;
    }
    r.exit_samples = exit_samples.size();
    r.status = finish_frame_outputs(outputs, exit_samples, end, {});
    r.last_frame = outputs.last_frame;
    r.lines = text_of(out);
    std::fclose(out);
    for (const auto& e : fs::directory_iterator(frames)) {
        r.frames[e.path().filename().string()] = read_file(e.path());
    }
    r.wav = read_file(wav);
    return r;
}

// Every output ends on the same frame, whether --frames or the show's own
// exit ends the run: a file and a line for each frame, and the sound up to
// that frame (and, after an exit, up to the exit).
TEST(FrameOutputs, EveryOutputEndsOnTheSameFrame) {
    struct Case {
        const char* name;
        uint64_t last, esc;
    } cases[] = {{"up to a frame", 90, 0}, {"up to the show's exit", 0, 60}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        const Recording r = record_show(dir.path() / "f", dir.path() / "f.wav", c.last, c.esc);
        ASSERT_EQ(r.error, "");
        EXPECT_EQ(r.status, 0);
        const uint64_t frames = c.last != 0 ? c.last : c.esc;
        EXPECT_EQ(r.last_frame, frames);
        EXPECT_EQ(r.frames.size(), frames);
        EXPECT_TRUE(r.frames.count(frame_file_name(frames)) == 1);
        // The checksum lines, then what the show printed as it ended.
        std::string lines = r.lines;
        const std::string farewell = "Have Fun - Korva!\n\r";
        if (c.esc != 0) {
            ASSERT_TRUE(lines.ends_with(farewell)) << lines.substr(lines.size() - 40);
            lines.resize(lines.size() - farewell.size());
        }
        EXPECT_EQ(std::count(lines.begin(), lines.end(), '\n'), static_cast<long>(frames));
        EXPECT_EQ(lines.rfind(std::to_string(frames) + " "),
                  lines.rfind('\n', lines.size() - 2) + 1);
        const uint64_t samples = samples_completed_by(frames * kRetracePeriodNs) + r.exit_samples;
        ASSERT_EQ(r.wav.size(), 44 + 2 * samples);
        EXPECT_EQ(le32(r.wav, 40), 2 * samples);
    }
}

// A frame whose file does not fit the disk stops the run there: the frames
// before it are whole files, its checksum line was printed, and the sound
// is that of the frames before it.
TEST(FrameOutputs, AFullDiskStopsTheRunAtTheFrameThatFailed) {
    TinyDisk disk(384);
    if (!disk.mounted()) GTEST_SKIP() << "cannot mount a tmpfs (needs root): " << disk.why();
    TempDir dir;
    const Recording r = record_show(disk.path() / "frames", dir.path() / "sound.wav", 5000);
    EXPECT_EQ(r.status, 1);
    const std::regex line(
        "cannot write frame ([0-9]+) to '.*/frame-[0-9]{6}\\.png': "
        "No space left on device");
    std::smatch m;
    ASSERT_TRUE(std::regex_match(r.error, m, line)) << r.error;
    const uint64_t failed = std::stoull(m[1]);
    ASSERT_GT(failed, 2u);
    EXPECT_EQ(r.last_frame, failed - 1);
    ASSERT_EQ(r.frames.size(), failed - 1);
    for (uint64_t n = 1; n < failed; ++n) {
        const auto f = r.frames.find(frame_file_name(n));
        ASSERT_NE(f, r.frames.end()) << n;
        ASSERT_GT(f->second.size(), 12u);
        // A whole PNG ends with its IEND chunk.
        EXPECT_TRUE(std::equal(f->second.end() - 8, f->second.end() - 4, "IEND")) << n;
    }
    EXPECT_EQ(std::count(r.lines.begin(), r.lines.end(), '\n'), static_cast<long>(failed));
    const uint64_t samples = samples_completed_by((failed - 1) * kRetracePeriodNs);
    ASSERT_EQ(r.wav.size(), 44 + 2 * samples);
    EXPECT_EQ(le32(r.wav, 40), 2 * samples);
}

}  // namespace
}  // namespace korva
