#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "core/text/typewriter.h"
#include "show_run.h"

namespace korva {
namespace {

using testing::kStopped;
using testing::ShowRun;

struct PhaseSpan {
    ShowPhase phase;
    uint64_t first_frame;
    uint64_t passes;
};

// Pass k is released by retrace k, so frame k finds pass k waiting.
constexpr PhaseSpan kPhases[] = {
    {ShowPhase::A, 1, 105},   {ShowPhase::B, 106, 129}, {ShowPhase::C, 235, 86},
    {ShowPhase::D, 321, 469}, {ShowPhase::E, 790, 62},  {ShowPhase::F, 852, 13},
    {ShowPhase::G, 865, 499}, {ShowPhase::H, 1364, 0},
};
constexpr uint64_t kFirstMainLoopFrame = 1364;
uint64_t main_loop_frame(uint64_t pass) {
    return kFirstMainLoopFrame - 1 + pass;
}

bool has_colour(const Show& s, int row, uint8_t colour) {
    const uint8_t* p = s.buffers.frame + row * 320;
    return std::memchr(p, colour, 320) != nullptr;
}

TEST(ShowScript, PhasesRunTheirExactPassCounts) {
    ShowRun r;
    std::vector<std::pair<ShowPhase, uint32_t>> seen;
    r.look = [&](Show& s, uint64_t n) {
        EXPECT_EQ(s.script.pass, n);
        seen.emplace_back(s.script.phase, s.script.phase_pass);
    };
    ASSERT_EQ(r.run(kFirstMainLoopFrame + 5), kStopped);
    for (const PhaseSpan& p : kPhases) {
        const uint64_t last = p.passes ? p.first_frame + p.passes - 1 : seen.size();
        for (uint64_t n = p.first_frame; n <= last; ++n) {
            ASSERT_EQ(seen[n - 1].first, p.phase) << "frame " << n;
            ASSERT_EQ(seen[n - 1].second, n - p.first_frame + 1) << "frame " << n;
        }
    }
}

TEST(ShowScript, MainLoopMilestones) {
    ShowRun r;
    // '+' polled in pass 437 (zoom-in still running) is dropped; in pass 438 it acts.
    r.keys[main_loop_frame(437)] = "+";
    r.keys[main_loop_frame(438)] = "+";
    r.look = [&](Show& s, uint64_t n) {
        const BallControls& bc = s.controls;
        if (n < kFirstMainLoopFrame) return;
        const uint64_t pass = n - kFirstMainLoopFrame + 1;
        // Each pass steps the logo before its wait.
        if (pass == 79) {
            EXPECT_EQ(s.logo.logo_rise, 79);
        }
        if (pass == 80 || pass == 200) {
            EXPECT_EQ(s.logo.logo_rise, 80);
        }
        // The marker is read at the end of pass 260.
        if (pass <= 260) {
            EXPECT_EQ(bc.balls_active, 0) << pass;
        }
        if (pass == 261) {
            EXPECT_EQ(bc.balls_active, kFlagSet);
            EXPECT_EQ(s.ball.ball_angle_a, 5);
            EXPECT_EQ(s.ball.ball_angle_b, 5);
            EXPECT_EQ(s.ball.ball_angle_c, 251);
            EXPECT_EQ(bc.ball_zoom, 0);
            // Nothing of the ball object is on screen before this pass draws.
            EXPECT_FALSE(has_colour(s, 100, 65));
        }
        if (pass == 262) {
            EXPECT_EQ(bc.ball_zoom, 16);
        }
        if (pass == 437) {
            EXPECT_EQ(bc.ball_zoom, 2816);
            EXPECT_EQ(bc.zoom_in_done, 0);
        }
        if (pass == 438) {
            EXPECT_EQ(bc.zoom_in_done, kFlagSet);
            EXPECT_EQ(bc.ball_zoom, 2816);
        }
        if (pass == 439) {
            EXPECT_EQ(bc.ball_zoom, 2816 + 128);
        }
    };
    ASSERT_EQ(r.run(main_loop_frame(440)), kStopped);
}

TEST(ShowScript, KeysBeforeTheBallObjectAreConsumedOnePerPassWithoutEffect) {
    ShowRun r;
    r.keys[10] = "99*+-123";
    r.keys[1500] = "7777";
    r.look = [&](Show& s, uint64_t n) {
        if (n == 10) {
            EXPECT_EQ(s.pc.key_count, 0u);
        }
        if (n == 11) {
            EXPECT_EQ(s.pc.key_count, 7u);  // one taken by pass 10
        }
        if (n == 18) {
            EXPECT_EQ(s.pc.key_count, 0u);
        }
        if (n == 1502) {
            EXPECT_EQ(s.pc.key_count, 2u);
        }
    };
    ASSERT_EQ(r.run(main_loop_frame(250)), kStopped);
    const BallControls& bc = r.show->controls;
    EXPECT_EQ(bc.ball_speed_a, 1);
    EXPECT_EQ(bc.ball_speed_b, 1);
    EXPECT_EQ(bc.ball_speed_c, -1);
    EXPECT_EQ(bc.ball_count, 17);
}

TEST(ShowScript, NoUnderlineIsLeftBehindAWelcomeOrCreditsLine) {
    ShowRun r;
    r.look = [&](Show& s, uint64_t n) {
        // The frame after phase C's last pass: the band is cleared and the
        // underline on row 135 is off.
        if (n == 321) {
            for (int row = 130; row <= 135; ++row) {
                for (int col = 0; col < 320; ++col) {
                    ASSERT_EQ(s.buffers.frame[row * 320 + col], 0) << row << "," << col;
                    ASSERT_EQ(s.buffers.background[row * 320 + col], 0) << row << "," << col;
                }
            }
        }
        // No text colour on row 145 in phases G and H.
        if (n >= 865) {
            ASSERT_FALSE(has_colour(s, 145, kTextColour)) << n;
        }
    };
    ASSERT_EQ(r.run(main_loop_frame(500)), kStopped);
}

TEST(ShowScript, EscEndsTheShowInTheMiddleOfAPass) {
    {
        // Pass 49 would type the seventh character after its poll.
        ShowRun r;
        r.keys[49] = "\x1b";
        EXPECT_EQ(r.run(100), 0);
        EXPECT_EQ(r.show->pc.console, "Have Fun - Korva!\n\r");
        EXPECT_FALSE(r.show->pc.graphics_mode);
        EXPECT_EQ(r.show->typewriter.typewriter_text, kWelcomeLine + 6);
        EXPECT_EQ(r.show->script.pass, 49u);
    }
    {
        // In the main loop the balls are erased before the poll and not redrawn.
        ShowRun r;
        r.keys[main_loop_frame(300)] = "\x1b";
        EXPECT_EQ(r.run(main_loop_frame(400)), 0);
        EXPECT_EQ(r.show->pc.console, "Have Fun - Korva!\n\r");
        for (int i = 0; i < 64000; ++i) {
            const uint8_t c = r.show->buffers.frame[i];
            ASSERT_FALSE(c >= 65 && c <= 72) << i;
        }
    }
}

TEST(ShowScript, CountChangesEraseExactlyWhatWasDrawn) {
    ShowRun r;
    r.keys[main_loop_frame(300)] = "*";
    r.keys[main_loop_frame(301)] = "/";
    r.look = [&](Show& s, uint64_t n) {
        if (n != main_loop_frame(301) && n != main_loop_frame(302)) return;
        const int count = n == main_loop_frame(301) ? 23 : 17;
        // Every ball pixel lies inside one of the blocks just drawn.
        for (int i = 0; i < 64000; ++i) {
            const uint8_t c = s.buffers.frame[i];
            if (c < 65 || c > 72) continue;
            bool inside = false;
            for (int b = 0; b < count && !inside; ++b) {
                const int o = s.ball.ball_offsets[b];
                const int dr = i / 320 - o / 320, dc = i % 320 - o % 320;
                inside = dr >= 0 && dr < 12 && dc >= 0 && dc < 14;
            }
            ASSERT_TRUE(inside) << "frame " << n << " offset " << i;
        }
        EXPECT_EQ(s.controls.ball_count, count);
    };
    ASSERT_EQ(r.run(main_loop_frame(302)), kStopped);
}

}  // namespace
}  // namespace korva
