/*
 * Checks how captures are named: date, time, frame number and extension, plus a suffix when that
 * name is taken on disk. The first test compares plain strings; the second creates files in a
 * temporary directory, so its steps depend on their order.
 */
#include "outputs/capture_name.h"

#include <gtest/gtest.h>

#include <fstream>

#include "support/temp_dir.h"

namespace korva {
namespace {

// std::tm counts years from 1900 and months from 0, so December 2026 is stored as 126 and 11.
std::tm at(int year, int month, int day, int hour, int minute, int second) {
    std::tm t{};
    t.tm_year = year - 1900;
    t.tm_mon = month - 1;
    t.tm_mday = day;
    t.tm_hour = hour;
    t.tm_min = minute;
    t.tm_sec = second;
    return t;
}

// Six digits is a minimum width for the frame: 1 becomes f000001, while 1234567 keeps all seven
// digits.
TEST(CaptureName, DateTimeAndFrame) {
    const struct {
        std::tm when;
        uint64_t frame;
        const char* extension;
        const char* name;
    } cases[] = {
        {at(2026, 12, 20, 9, 5, 7), 1, "png", "korva-demo-20261220-090507-f000001.png"},
        {at(2027, 1, 2, 23, 59, 59), 123456, "mp4", "korva-demo-20270102-235959-f123456.mp4"},
        {at(2026, 6, 30, 0, 0, 0), 1234567, "webm", "korva-demo-20260630-000000-f1234567.webm"},
        {at(1999, 12, 31, 12, 30, 1), 10'000'000'000, "gif",
         "korva-demo-19991231-123001-f10000000000.gif"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(capture_file_name(c.when, c.frame, c.extension), c.name);
    }
}

// A second capture of the same frame in the same second (paused) never
// replaces the first.
TEST(CaptureName, NeverTheNameOfAnExistingFile) {
    testing::TempDir dir;
    const std::tm when = at(2026, 12, 20, 9, 5, 7);
    const std::string d = dir.path().string();
    const std::string first = unused_capture_path(d, when, 42, "png");
    EXPECT_EQ(first, d + "/korva-demo-20261220-090507-f000042.png");
    // The path is only returned, not created, so the test makes the file itself; the temporary
    // stream closes it before the next call looks.
    std::ofstream(first) << "x";
    const std::string second = unused_capture_path(d, when, 42, "png");
    EXPECT_EQ(second, d + "/korva-demo-20261220-090507-f000042-2.png");
    // With both names taken, the count moves on from -2 to -3.
    std::ofstream(second) << "x";
    EXPECT_EQ(unused_capture_path(d, when, 42, "png"),
              d + "/korva-demo-20261220-090507-f000042-3.png");
    // Another extension is another name.
    EXPECT_EQ(unused_capture_path(d, when, 42, "mp4"),
              d + "/korva-demo-20261220-090507-f000042.mp4");
    // No directory: the current one.
    EXPECT_EQ(unused_capture_path("", at(2026, 1, 1, 0, 0, 0), 7, "png"),
              "korva-demo-20260101-000000-f000007.png");
}

}  // namespace
}  // namespace korva
