// Checksums, recorded frames, the sound and its WAV file, and the keys
// typed from the command line.
#include <gtest/gtest.h>
#include <png.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "frontends/checksum.h"
#include "frontends/frame_outputs.h"
#include "frontends/png_frame.h"
#include "frontends/sound.h"
#include "frontends/wav.h"
#include "pc/pc.h"
#include "temp_dir.h"

namespace korva {
namespace {

namespace fs = std::filesystem;

using korva::testing::TempDir;

// A file that cannot be opened gives an empty vector, so callers check the size before they index
// into it.
std::vector<uint8_t> read_file(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Each byte is widened to unsigned before its shift; a plain byte would be promoted to int, and
// shifting by 24 could reach the sign bit. The caller guarantees that four bytes exist from `at`.
uint32_t le32(const std::vector<uint8_t>& b, std::size_t at) {
    return uint32_t{b[at]} | uint32_t{b[at + 1]} << 8 | uint32_t{b[at + 2]} << 16 |
           uint32_t{b[at + 3]} << 24;
}
uint16_t le16(const std::vector<uint8_t>& b, std::size_t at) {
    return static_cast<uint16_t>(b[at] | b[at + 1] << 8);
}

// A frame and DAC with every byte position distinguishable.
void fill_test_frame(Pc& pc) {
    // Neighbours in a row differ by 7, and a pixel differs from the one above it by 7 * 320 + 1 =
    // 2241, which is 193 modulo 256. A shifted or repeated row therefore shows up in a comparison.
    for (std::size_t i = 0; i < pc.vram.size(); ++i) {
        pc.vram[i] = static_cast<uint8_t>((i * 7 + i / 320) & 0xFF);
    }
    // The mask keeps each DAC component within its 6 bits.
    for (std::size_t i = 0; i < pc.dac.size(); ++i)
        pc.dac[i] = static_cast<uint8_t>((i * 5) & 0x3F);
}

// CRC-32 (the polynomial of zlib and PNG), one bit at a time.
uint32_t bitwise_crc32(const std::vector<uint8_t>& bytes) {
    // The register starts as all ones and is inverted at the end. In the inner loop, 0 - (crc & 1)
    // is either zero or all ones, so the polynomial is applied only when the bit shifted out was
    // set.
    uint32_t crc = 0xFFFFFFFFu;
    for (const uint8_t byte : bytes) {
        crc ^= byte;
        for (int bit = 0; bit < 8; ++bit) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
    }
    return ~crc;
}

TEST(Checksum, IsCrc32OfVisibleBytesThenFirst160DacEntries) {
    Pc pc = make_pc(64);
    fill_test_frame(pc);
    // 64,000 bytes are the 320 x 200 visible pixels, and 480 bytes are 160 DAC entries of three
    // components. The order matters, since a CRC depends on it.
    std::vector<uint8_t> covered(pc.vram.begin(), pc.vram.begin() + 64000);
    covered.insert(covered.end(), pc.dac.begin(), pc.dac.begin() + 480);
    const uint32_t expected = bitwise_crc32(covered);
    EXPECT_EQ(frame_checksum(pc), expected);

    // Bytes outside what is covered do not count; bytes inside do.
    pc.vram[64000] ^= 0xFF;
    // Offset 480 is the first byte of entry 160, just outside the range; offset 479 below is the
    // last byte of entry 159, just inside. Together they pin the boundary exactly.
    pc.dac[480] ^= 0x3F;
    EXPECT_EQ(frame_checksum(pc), expected);
    pc.dac[479] ^= 1;
    EXPECT_NE(frame_checksum(pc), expected);

    // The published check value for CRC-32 over the digits 1 to 9 proves the helper itself, on
    // which the expected value above rests.
    EXPECT_EQ(bitwise_crc32({'1', '2', '3', '4', '5', '6', '7', '8', '9'}), 0xCBF43926u);
}

TEST(Checksum, LineFormat) {
    char line[kMaxChecksumLine];
    struct Case {
        uint64_t frame;
        uint32_t crc;
        std::string text;
    };
    for (const Case& c :
         {Case{1, 0x0000abcd, "1 0000abcd\n"}, Case{1363, 0xDEADBEEF, "1363 deadbeef\n"},
          Case{18446744073709551615u, 0, "18446744073709551615 00000000\n"}}) {
        // The string is built from the returned length, so the text need not be zero-terminated.
        // The largest frame number gives the longest line: 20 digits, a space, 8 hex digits and a
        // line feed, 30 characters.
        EXPECT_EQ(std::string(line, format_checksum_line(line, c.frame, c.crc)), c.text);
    }
}

TEST(RecordedFrame, ReadsBackAsTheFrameAndPalette) {
    TempDir dir;
    Pc pc = make_pc(64);
    fill_test_frame(pc);
    // These must be set before the frame is written, as the checks on palette[0] below depend on
    // them. Widening repeats the top bits at the bottom: 16 gives 64 | 1 = 65, and 63 gives 252 |
    // 3 = 255, so full brightness stays full.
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
    // The identity transform leaves the pixels as palette indices, which lets the rows be compared
    // directly with video memory.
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

    // 6 pixels across take the same length as 5 down, so the 320 x 200 frame displays as 320 / 6
    // to 200 / 5, which is 4:3. The unit is unknown because only the ratio is meant.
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
    // The parent directory does not exist, so the file cannot be created; the message has to name
    // the path.
    const fs::path file = dir.path() / "missing" / "frame.png";
    EXPECT_FALSE(write_frame_png(file.string(), pc.vram.data(), pc.dac.data(), error));
    EXPECT_NE(error.find(file.string()), std::string::npos) << error;
}

// ---- sound -------------------------------------------------------------

// The typewriter's chirp starting at `start`: 100 periods, on and off k µs
// each, k from 100 down to 1.
std::vector<SpeakerEdge> chirp_edges(uint64_t start) {
    // Times rise strictly, and the last edge turns the line off. The whole chirp spans 2 * (100 +
    // 99 + ... + 1) = 10,100 µs.
    std::vector<SpeakerEdge> edges;
    uint64_t t = start;
    for (uint64_t k = 100; k >= 1; --k) {
        edges.push_back({t, true});
        t += k * 1000;
        edges.push_back({t, false});
        t += k * 1000;
    }
    return edges;
}

std::vector<int16_t> render_all(SoundGenerator& g, const std::vector<SpeakerEdge>& edges,
                                uint64_t until) {
    // The buffer holds exactly the samples still due: the total completed since time zero, less
    // those this generator has already passed. Calling again with the same generator continues
    // from there.
    std::vector<int16_t> out(static_cast<std::size_t>(samples_completed_by(until) - g.next_sample));
    out.resize(render_sound(g, edges, until, out));
    return out;
}

// Widening to int first keeps -32768 from overflowing when negated. An empty vector gives 0.
int peak(const std::vector<int16_t>& s) {
    int p = 0;
    for (const int16_t v : s) p = std::max(p, std::abs(int{v}));
    return p;
}

TEST(Sound, SilenceIsExactlyZero) {
    SoundGenerator g;
    const auto s = render_all(g, {}, 1'000'000'000);
    EXPECT_EQ(s.size(), 48'000u);
    EXPECT_EQ(peak(s), 0);
}

TEST(Sound, ChirpIsAudibleWithinLevelAndEndsInExactSilence) {
    SoundGenerator g;
    const uint64_t start = 5 * kRetracePeriodNs + 12'345;
    const auto s = render_all(g, chirp_edges(start), 2'000'000'000);
    // Counts the samples that ended by the first edge; none of them may react to it in advance.
    const std::size_t first = static_cast<std::size_t>(samples_completed_by(start));
    EXPECT_EQ(peak(std::vector<int16_t>(s.begin(), s.begin() + first)), 0);
    const int p = peak(s);
    // Clearly audible, and between -20 and -6 dBFS.
    EXPECT_GE(p, 3277);
    // Full scale is 32768: a tenth of it is 3277 (-20 dB), and 10^(-6/20) of it is 16423.
    EXPECT_LE(p, 16423);
    // Back to exact zero well within a second, with no thump: the line's
    // average level does not stay in the signal.
    const std::size_t after = first + 48'000;
    // Without this check the range below could be empty or invalid, and an empty one would pass as
    // silence.
    ASSERT_LT(after, s.size());
    EXPECT_EQ(peak(std::vector<int16_t>(s.begin() + after, s.end())), 0);
}

TEST(Sound, LineLeftOnDecaysToZero) {
    SoundGenerator g;
    // A line held on is a constant level, which has to be filtered out; the last 4,800 samples, a
    // tenth of a second, must be exactly zero.
    const auto s = render_all(g, {{0, true}}, 3'000'000'000);
    EXPECT_GT(peak(s), 0);
    EXPECT_EQ(peak(std::vector<int16_t>(s.end() - 4800, s.end())), 0);
}

TEST(Sound, EachSampleIsTheFractionOfItsPeriodTheLineWasOn) {
    // Sample 0 lasts 62,500 / 3 ns. On for all of it, or for half of it
    // (split into two pulses inside the sample: no edge may be lost).
    SoundGenerator full;
    // A sample lasts 20,833.3 ns, so rendering until 20,834 completes just one. The off edge falls
    // after its end, leaving it fully on.
    const auto a = render_all(full, {{0, true}, {20'834, false}}, 20'834);
    SoundGenerator half;
    // The pulses last 5,208 and 5,209 ns, together 10,417, which is half of the sample to within a
    // nanosecond.
    const auto b =
        render_all(half, {{1000, true}, {6208, false}, {10'000, true}, {15'209, false}}, 20'834);
    ASSERT_EQ(a.size(), 1u);
    ASSERT_EQ(b.size(), 1u);
    // From rest, the first output is one low-pass step towards the full gain, rounded to the
    // nearest integer. The half-on sample is rounded separately, hence the tolerance of 2 when it
    // is doubled.
    EXPECT_EQ(a[0], static_cast<int16_t>(std::floor(kLowPassAlpha * kSoundGain + 0.5)));
    EXPECT_NEAR(b[0] * 2, a[0], 2);

    // A pulse shorter than a sample still sounds.
    SoundGenerator blip;
    // This 1,000 ns pulse lies wholly inside sample 1 and covers about 5% of it.
    const auto c = render_all(blip, {{30'000, true}, {31'000, false}}, 1'000'000);
    EXPECT_GT(peak(c), 0);
}

TEST(Sound, SamplesDoNotDependOnHowTheRunIsCut) {
    // Starting 3 ms before the first period is over, the 10.1 ms chirp straddles a frame boundary,
    // where filter state or edges could be lost.
    const std::vector<SpeakerEdge> edges = chirp_edges(kRetracePeriodNs - 3'000'000);
    SoundGenerator whole;
    const auto expected = render_all(whole, edges, 40 * kRetracePeriodNs);

    // Frame by frame, each frame's edges drained at its retrace, as a run does.
    SoundGenerator g;
    std::vector<int16_t> got;
    std::vector<int16_t> buffer(kMaxSamplesPerFrame);
    std::size_t next_edge = 0;
    for (uint64_t n = 1; n <= 40; ++n) {
        std::vector<SpeakerEdge> frame_edges;
        // An edge exactly at the retrace belongs to the frame that ends there, and next_edge hands
        // each one over once.
        while (next_edge < edges.size() && edges[next_edge].time_ns <= retrace_time(n)) {
            frame_edges.push_back(edges[next_edge++]);
        }
        const std::size_t count = render_sound(g, frame_edges, retrace_time(n), buffer);
        EXPECT_LE(count, kMaxSamplesPerFrame);
        // The buffer is reused, so only its first `count` samples belong to this frame.
        got.insert(got.end(), buffer.begin(), buffer.begin() + count);
    }
    EXPECT_EQ(got, expected);
    EXPECT_EQ(got.size(), samples_completed_by(40 * kRetracePeriodNs));
}

TEST(Sound, TooSmallBufferDropsButNeverOverruns) {
    SoundGenerator g;
    std::vector<int16_t> small(10, 7);
    // The span exposes five of the ten elements, and the 7 behind them shows any write past its
    // end. The generator still advances over the 47,995 dropped samples, so later sound keeps its
    // place in time.
    EXPECT_EQ(render_sound(g, {}, 1'000'000'000, std::span(small).first(5)), 5u);
    EXPECT_EQ(small[5], 7);
    EXPECT_EQ(g.next_sample, 48'000u);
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
    // Two appends of 1,000 and 2,001 samples: the sizes in the header must cover both.
    wav_append(wav, std::span(samples).first(1000));
    wav_append(wav, std::span(samples).subspan(1000));
    ASSERT_TRUE(wav_close(wav, error)) << error;

    const auto b = read_file(file);
    ASSERT_EQ(b.size(), 44u + 2 * 3001);
    EXPECT_EQ(std::string(b.begin(), b.begin() + 4), "RIFF");
    // The RIFF size leaves out its own tag and length field: 6,046 bytes in the file give 6,038.
    EXPECT_EQ(le32(b, 4), b.size() - 8);
    EXPECT_EQ(std::string(b.begin() + 8, b.begin() + 16), "WAVEfmt ");
    EXPECT_EQ(le32(b, 16), 16u);
    EXPECT_EQ(le16(b, 20), 1);  // PCM
    EXPECT_EQ(le16(b, 22), 1);  // mono
    EXPECT_EQ(le32(b, 24), 48000u);
    // Bytes per second: 48,000 samples of 2 bytes each.
    EXPECT_EQ(le32(b, 28), 96000u);
    EXPECT_EQ(le16(b, 32), 2);
    EXPECT_EQ(le16(b, 34), 16);
    EXPECT_EQ(std::string(b.begin() + 36, b.begin() + 40), "data");
    EXPECT_EQ(le32(b, 40), 2u * 3001);
    // Sample 1500 comes from the second append, at byte 3,044. Its value is 1500 * 13 - 20000 =
    // -500, so the sign is checked too.
    EXPECT_EQ(static_cast<int16_t>(le16(b, 44 + 2 * 1500)), samples[1500]);
}

TEST(Wav, UnwritablePathIsReported) {
    WavWriter wav;
    std::string error;
    EXPECT_FALSE(wav_open(wav, "/nonexistent-korva-dir/out.wav", error));
    EXPECT_NE(error.find("/nonexistent-korva-dir/out.wav"), std::string::npos);
    EXPECT_TRUE(wav_close(wav, error));  // closing what never opened is harmless
}

// ---- keys typed from the command line ------------------------------------

TEST(TypedKeys, EnterAtTheirFrameInOrderUpToTheBufferLimit) {
    Options options;
    std::string error;
    // Frame 4 is listed before frame 3 on purpose: text goes in by frame number, while the two
    // entries for frame 3 keep their given order.
    options.typed = {{4, "later"}, {3, "abcdefghij"}, {3, "KLMNOPQRST"}, {5, "\x1b"}};
    FrameOutputs outputs;
    ASSERT_TRUE(open_frame_outputs(outputs, options, nullptr, false, error)) << error;
    Pc pc = make_pc(64);

    type_frame_keys(outputs, pc, 2);
    EXPECT_EQ(pc.key_count, 0u);
    type_frame_keys(outputs, pc, 3);
    ASSERT_EQ(pc.key_count, kKeyBufferSize);  // 20 bytes typed, 15 taken
    std::string got;
    while (key_available(pc)) got += static_cast<char>(read_key(pc));
    // The buffer keeps the earliest keys: all ten of the first text and five of the second.
    // Reading them out also empties it for the next step.
    EXPECT_EQ(got, "abcdefghijKLMNO");

    // Frame 4 never produced: its text is skipped, frame 5's still comes.
    type_frame_keys(outputs, pc, 5);
    ASSERT_EQ(pc.key_count, 1u);
    EXPECT_EQ(read_key(pc), 0x1B);
}

TEST(TypedKeys, EscapesDecode) {
    std::string error;
    // Past the C++ escaping the input is \e, \\, \x7f and \x0A, giving ESC, a backslash, byte 7F
    // and a line feed; hex digits may be of either case.
    EXPECT_EQ(decode_typed_text("\\e\\\\\\x7f\\x0A", error), std::string("\x1b\\\x7f\n"));
    // An unknown escape is refused rather than passed through, and the message quotes it.
    EXPECT_FALSE(decode_typed_text("\\n", error));
    EXPECT_NE(error.find("\\n"), std::string::npos);
}

}  // namespace
}  // namespace korva
