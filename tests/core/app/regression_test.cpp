// Frame checksums of a steered run at chosen frames, recorded once from a
// run checked by eye and by the show's milestones. A mismatch writes the
// frame as a PNG beside the test, so a person can look at what changed.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>

#include "outputs/png_frame.h"
#include "player/checksum.h"
#include "show_run.h"

namespace korva {
namespace {

// Keys: speed up A, 23 balls, spin B the other way, zoom in and out after
// the zoom-in, back to 17 balls, stop C and B.
const std::map<uint64_t, std::string> kKeyScript = {
    {1700, "9"}, {1710, "*"}, {1720, "44"}, {1850, "+"}, {1860, "+"},   {1900, "-"},
    {2000, "3"}, {2100, "/"}, {2200, "2"},  {2300, "5"}, {2500, "+++"}, {3000, "--"},
};

// Frame and its checksum.
const std::map<uint64_t, uint32_t> kExpected = {
#include "regression_checksums.inc"
};

TEST(Regression, FrameChecksumsOfASteeredRun) {
    const bool print = std::getenv("KORVA_PRINT_CHECKSUMS") != nullptr;
    testing::ShowRun r;
    r.keys = kKeyScript;
    const std::filesystem::path out = std::filesystem::current_path();
    r.look = [&](Show& s, uint64_t n) {
        const auto it = kExpected.find(n);
        if (it == kExpected.end()) return;
        const FrameView frame = current_frame(s);
        const uint32_t got = frame_checksum(frame.visible, frame.dac);
        if (print) std::printf("    {%llu, 0x%08xu},\n", static_cast<unsigned long long>(n), got);
        if (got != it->second) {
            const std::filesystem::path png = out / ("actual-" + frame_file_name(n));
            std::string error;
            write_frame_png(png.string(), frame.visible, frame.dac, error);
            ADD_FAILURE() << "frame " << n << ": checksum " << std::hex << got << ", expected "
                          << it->second << "; the frame is in " << png << " " << error;
        }
    };
    ASSERT_EQ(r.run(kExpected.rbegin()->first), testing::kStopped);
}

}  // namespace
}  // namespace korva
