// The on-screen display's state: what shows when, one line for the
// position and one for the level, notices stacked, everything fading out
// after two seconds.
#include "player/osd.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace korva {
namespace {

// Times here are nanoseconds counted from this base. It lies well above 0 because a 0 from
// osd_next_change ends the loop that walks the fade.
constexpr int64_t kT = 50'000'000'000;
constexpr int64_t kMs = 1'000'000;

// Copies each text into its own string, in view order, so the result outlives the temporary view
// it is often called with.
std::vector<std::string> texts(const OsdView& v) {
    std::vector<std::string> out;
    for (const OsdLine& l : v.lines) out.emplace_back(l.text);
    return out;
}

TEST(Osd, OneLineSlotsShowTheNewestAndNoticesStackNewestLast) {
    OsdState osd;
    osd_post(osd, OsdSlot::kNotice, "Saved a.png", kT);
    osd_post(osd, OsdSlot::kPosition, "Paused · frame 10 · 0:00.14", kT);
    osd_post(osd, OsdSlot::kLevel, "Volume 80", kT + 1);
    osd_post(osd, OsdSlot::kPosition, "Paused · frame 11 · 0:00.15", kT + 2);
    osd_post(osd, OsdSlot::kError, "Screenshot failed", kT + 3);
    // The order goes by slot, not by time of posting: the notice posted first comes after position
    // and level. Frame 11 has replaced frame 10, while the error stacks below the notice.
    EXPECT_EQ(texts(osd_view(osd, kT + 10)),
              (std::vector<std::string>{"Paused · frame 11 · 0:00.15", "Volume 80", "Saved a.png",
                                        "Screenshot failed"}));
    // More notices than fit: the oldest go.
    for (int i = 0; i < 6; ++i)
        osd_post(osd, OsdSlot::kNotice, "n" + std::to_string(i), kT + 4 + i);
    // Eight stacked messages have been posted by now and four remain, so the older notice, the
    // error, n0 and n1 are gone. The position and level lines take none of those four places.
    const OsdView v = osd_view(osd, kT + 20);
    EXPECT_EQ(texts(v), (std::vector<std::string>{"Paused · frame 11 · 0:00.15", "Volume 80", "n2",
                                                  "n3", "n4", "n5"}));
    osd_clear(osd, OsdSlot::kPosition);
    EXPECT_EQ(texts(osd_view(osd, kT + 20)).front(), "Volume 80");
    EXPECT_FALSE(v.recording);
    osd.recording = true;
    EXPECT_TRUE(osd_view(osd, kT + 20).recording);
}

TEST(Osd, AMessageHoldsTwoSecondsThenFadesOutAndGoes) {
    OsdState osd;
    osd_post(osd, OsdSlot::kNotice, "Saved a.png", kT);
    struct Case {
        int64_t at;
        int least, most;  // the alpha; -1: not shown
    };
    // Bounds rather than exact values leave the fade free to move in steps. At 2250 ms, halfway
    // through the fade, an even ramp would give about 127; at 2499 ms the line must still be
    // visible, and at 2500 ms it is gone.
    for (const Case& c : std::vector<Case>{{0, 255, 255},
                                           {1999 * kMs, 255, 255},
                                           {2000 * kMs, 200, 254},
                                           {2250 * kMs, 100, 160},
                                           {2499 * kMs, 1, 32},
                                           {2500 * kMs, -1, -1}}) {
        const OsdView v = osd_view(osd, kT + c.at);
        if (c.least < 0) {
            EXPECT_TRUE(v.empty()) << c.at;
        } else {
            ASSERT_EQ(v.lines.size(), 1u) << c.at;
            EXPECT_GE(v.lines[0].alpha, c.least) << c.at;
            EXPECT_LE(v.lines[0].alpha, c.most) << c.at;
        }
    }
    // The alpha falls step by step, and the display says when each step comes.
    int64_t now = kT;
    int steps = 0;
    uint8_t alpha = 255;
    // Alpha starts at 255 and must drop strictly, so even the first reported change has to look
    // different. The last one is the moment the view turns empty, which leaves no alpha to
    // compare.
    while (const int64_t next = osd_next_change(osd, now)) {
        ASSERT_GT(next, now);
        const OsdView v = osd_view(osd, next);
        if (!v.empty()) {
            EXPECT_LT(v.lines[0].alpha, alpha);
            alpha = v.lines[0].alpha;
        }
        now = next;
        ++steps;
        ASSERT_LT(steps, 100);
    }
    EXPECT_EQ(now, kT + kOsdHoldNs + kOsdFadeNs);
    EXPECT_GE(steps, 8);
    // The end moment itself already counts as expired.
    osd_expire(osd, now);
    EXPECT_TRUE(osd.messages.empty());
}

TEST(Osd, ThePositionLineNamesTheFrameAndItsTime) {
    // 3000 frames in 42.80 seconds is about 14.27 ms each, so frame 1 below reads 0:00.01. An
    // empty state also drops its separator.
    EXPECT_EQ(osd_position_text("Paused", 3000), "Paused \u00b7 frame 3000 \u00b7 0:42.80");
    EXPECT_EQ(osd_position_text("", 1), "frame 1 \u00b7 0:00.01");
}

}  // namespace
}  // namespace korva
