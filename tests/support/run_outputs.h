// What the outputs of a run of the real program must look like, for the
// tests that end runs in every way: the farewell, checksum lines, a WAV
// file whose header matches what is on disk, and the line that says after
// which frame a run stopped.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <optional>
#include <regex>
#include <string>
#include <vector>

#include "player/sound.h"
#include "support/program.h"

namespace korva::testing {

inline constexpr char kFarewell[] = "Have Fun - Korva!\n\r";

// Samples in a run that produced frames 1..n.
inline uint64_t samples_of_frames(uint64_t n) {
    return samples_completed_by(n * kRetracePeriodNs);
}

inline uint32_t le32(const std::string& b, std::size_t at) {
    return uint32_t(uint8_t(b[at])) | uint32_t(uint8_t(b[at + 1])) << 8 |
           uint32_t(uint8_t(b[at + 2])) << 16 | uint32_t(uint8_t(b[at + 3])) << 24;
}

// The number of samples a WAV file holds when its header matches what is
// on disk; nothing when it does not.
inline std::optional<uint64_t> consistent_wav(const std::filesystem::path& file) {
    const std::string b = read_text(file);
    if (b.size() < 44 || b.compare(0, 4, "RIFF") != 0 || b.compare(36, 4, "data") != 0) return {};
    if (le32(b, 4) != b.size() - 8 || le32(b, 40) != b.size() - 44 || b.size() % 2 != 0) return {};
    return (b.size() - 44) / 2;
}

// Checksum lines 1..n, in order.
inline void expect_checksum_lines(const std::string& out, uint64_t n) {
    const auto l = lines(out);
    ASSERT_EQ(l.size(), n);
    for (uint64_t i = 0; i < n; ++i) {
        ASSERT_EQ(l[i].substr(0, l[i].find(' ')), std::to_string(i + 1)) << l[i];
    }
}

// The frame number in "... after frame N", or nothing.
inline std::optional<uint64_t> stopped_after(const std::string& err, const std::string& why) {
    const std::regex line("korva-demo: " + why + " after frame ([0-9]+)\n");
    std::smatch m;
    if (!std::regex_match(err, m, line)) return {};
    return std::stoull(m[1]);
}

// The frames of the complete checksum lines ("N xxxxxxxx\n") in a run's
// output so far, in the order they came; a line still being written and
// other lines are left out.
inline std::vector<uint64_t> checksum_frames(const std::string& out) {
    std::vector<uint64_t> frames;
    std::size_t at = 0;
    for (std::size_t end; (end = out.find('\n', at)) != std::string::npos; at = end + 1) {
        const std::string l = out.substr(at, end - at);
        const auto space = l.find(' ');
        if (l.empty() || l[0] < '0' || l[0] > '9' || space == std::string::npos ||
            l.size() != space + 9) {
            continue;
        }
        frames.push_back(std::stoull(l.substr(0, space)));
    }
    return frames;
}

// The frame of the last complete checksum line in `file`, 0 before any.
inline uint64_t last_checksum_frame(const std::filesystem::path& file) {
    const auto frames = checksum_frames(read_text(file));
    return frames.empty() ? 0 : frames.back();
}

}  // namespace korva::testing
