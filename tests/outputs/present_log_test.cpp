// The present log: a line for each frame put on screen, what a frame shown
// again adds to it, and a write that fails (a full disk) reported.
#include "outputs/present_log.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <string>

#include "support/program.h"
#include "support/temp_dir.h"
#include "support/tiny_disk.h"

namespace korva {
namespace {

using namespace korva::testing;

TEST(PresentLog, ALineForEachFrameWithItsRefreshesAndBytes) {
    TempDir dir;
    const std::string path = (dir.path() / "present.tsv").string();
    PresentLog log;
    std::string error;
    ASSERT_TRUE(present_log_open(log, path, error)) << error;
    // With vsync: frame 1 up for two refreshes, frame 3 for three.
    ASSERT_TRUE(present_log_add(log, 1, 1000, 64768, 1, error));
    ASSERT_TRUE(present_log_add(log, 1, 2000, 0, 1, error));
    ASSERT_TRUE(present_log_add(log, 3, 3000, 640, 1, error));
    ASSERT_TRUE(present_log_add(log, 4, 6000, 320, 3, error));
    // Without: a redraw of frame 4 adds its bytes, how long is not known.
    ASSERT_TRUE(present_log_add(log, 4, 7000, 100, std::nullopt, error));
    ASSERT_TRUE(present_log_add(log, 5, 8000, 0, std::nullopt, error));
    ASSERT_TRUE(present_log_close(log, error)) << error;
    EXPECT_EQ(read_text(path),
              "frame\twall_ns\trefreshes\tbytes\n"
              "1\t1000\t2\t64768\n"
              "3\t3000\t3\t640\n"
              "4\t6000\t-\t420\n"
              "5\t8000\t-\t0\n");
}

// Like every file a run writes: through a link, into a regular file only.
TEST(PresentLog, GoesThroughLinksAndOnlyIntoARegularFile) {
    TempDir dir;
    const fs::path fifo = dir.path() / "fifo";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    PresentLog log;
    std::string error;
    EXPECT_FALSE(present_log_open(log, fifo.string(), error));
    EXPECT_NE(error.find("FIFO"), std::string::npos) << error;
    EXPECT_FALSE(present_log_open(log, dir.path().string(), error));

    const fs::path link = dir.path() / "log.tsv";
    fs::create_symlink("target.tsv", link);
    ASSERT_TRUE(present_log_open(log, link.string(), error)) << error;
    ASSERT_TRUE(present_log_add(log, 1, 1000, 64768, std::nullopt, error)) << error;
    ASSERT_TRUE(present_log_close(log, error)) << error;
    EXPECT_TRUE(fs::is_symlink(link));
    EXPECT_EQ(read_text(dir.path() / "target.tsv"),
              "frame\twall_ns\trefreshes\tbytes\n1\t1000\t-\t64768\n");
}

TEST(PresentLog, AFullDiskIsReportedNotLost) {
    TinyDisk disk(64);
    if (!disk.mounted()) GTEST_SKIP() << "needs a small tmpfs: " << disk.why();
    const std::string path = (disk.path() / "present.tsv").string();
    PresentLog log;
    std::string error;
    ASSERT_TRUE(present_log_open(log, path, error)) << error;
    bool failed = false;
    for (uint64_t f = 1; f < 2'000'000 && !failed; ++f) {
        failed = !present_log_add(log, f, static_cast<int64_t>(f) * 14'268'123, 64768, 1, error);
    }
    ASSERT_TRUE(failed) << "the disk never filled";
    EXPECT_NE(error.find("present.tsv"), std::string::npos) << error;
    EXPECT_NE(error.find("No space left"), std::string::npos) << error;
    std::string closing;
    EXPECT_FALSE(present_log_close(log, closing));

    // A path that cannot be made is refused before anything starts.
    PresentLog none;
    EXPECT_FALSE(present_log_open(none, (disk.path() / "no" / "such.tsv").string(), error));
    EXPECT_NE(error.find("such.tsv"), std::string::npos) << error;
}

}  // namespace
}  // namespace korva
