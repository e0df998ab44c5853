/*
 * Checks the text of the progress line, and when and how often it is drawn. The formatter is
 * called directly with ready-made counts and times. The drawing is checked through a
 * pseudo-terminal: the progress code writes to the slave end and the test reads the master end, so
 * the expected bytes include the carriage returns and erase sequences a terminal would receive.
 */
#include "frontends/headless/progress.h"

#include <gtest/gtest.h>
#include <pty.h>
#include <unistd.h>

#include <cstdio>
#include <string>

namespace korva {
namespace {

TEST(Progress, LineSaysDoneOfAllPercentRateAndTimeLeft) {
    // With no time elapsed there is no rate, so rate and time left are omitted. For 1,000 of
    // 1,000,000 in 10 s the rate is 100 frames/s, and 999,000 / 100 = 9,990 s is 2:46:30. A count
    // past the total is held to it: 150 of 100 reads as 100.
    const struct {
        uint64_t done, total;
        int64_t elapsed_ns;
        const char* line;
    } cases[] = {
        {350, 700, 1'000'000'000, "frame 350 of 700 (50%), 350 frames/s, 0:01 left"},
        {1, 4206, 0, "frame 1 of 4,206 (0%)"},
        {4206, 4206, 2'000'000'000, "frame 4,206 of 4,206 (100%), 2,103 frames/s, 0:00 left"},
        {1000, 1'000'000, 10'000'000'000,
         "frame 1,000 of 1,000,000 (0%), 100 frames/s, 2:46:30 left"},
        {30, 100, 1'000'000'000, "frame 30 of 100 (30%), 30 frames/s, 0:02 left"},
        {150, 100, 1'000'000'000, "frame 100 of 100 (100%), 100 frames/s, 0:00 left"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(progress_line(c.done, c.total, c.elapsed_ns), c.line);
    }
}

TEST(Progress, OnlyForAKnownEndOnATerminalWithoutQuiet) {
    int master = -1, slave = -1;
    ASSERT_EQ(openpty(&master, &slave, nullptr, nullptr, nullptr), 0);
    std::FILE* terminal = fdopen(slave, "w");
    std::FILE* file = std::tmpfile();
    ASSERT_NE(terminal, nullptr);
    ASSERT_NE(file, nullptr);

    Settings o;
    o.frames = 100;
    EXPECT_TRUE(make_progress(o, terminal).on);
    EXPECT_FALSE(make_progress(o, file).on);
    o.quiet = true;
    EXPECT_FALSE(make_progress(o, terminal).on);
    o.quiet = false;
    o.frames.reset();  // ends with a typed ESC: no known end
    EXPECT_FALSE(make_progress(o, terminal).on);

    // Drawn in place, at most a few times a second, and ended with a line feed.
    o.frames = 100;
    Progress p = make_progress(o, terminal);
    progress_frame(p, 1, 0);
    progress_frame(p, 2, 1'000);          // too soon
    progress_frame(p, 50, 300'000'000);   // drawn
    progress_frame(p, 51, 310'000'000);   // too soon
    progress_frame(p, 100, 320'000'000);  // the last frame is always drawn
    progress_end(p);
    // Closing flushes the stream and the last slave descriptor, so the read loop below drains the
    // master and then ends instead of blocking.
    std::fclose(terminal);
    std::string seen;
    char buf[512];
    for (ssize_t n; (n = read(master, buf, sizeof buf)) > 0;) seen.append(buf, std::size_t(n));
    close(master);
    std::fclose(file);
    EXPECT_EQ(seen,
              "\rframe 50 of 100 (50%), 167 frames/s, 0:00 left\x1b[K"
              "\rframe 100 of 100 (100%), 313 frames/s, 0:00 left\x1b[K\r\n");
}

}  // namespace
}  // namespace korva
