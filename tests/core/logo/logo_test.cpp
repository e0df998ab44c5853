/*
 * Checks the logo's motion, projection and five-image trail against fixed numbers and against a
 * reference picture. logo_state_step advances the state and the pose; logo_draw projects that pose
 * into the current trail slot, moves on to the next slot and redraws the trail. After five draws
 * of one pose the visible frame must equal the backdrop plus that single image, so a pixel left
 * behind by an older image shows up as a difference. Other tests read the projected vertices
 * straight from the slots.
 */
#include "core/logo/logo.h"

#include <gtest/gtest.h>

#include <utility>
#include <vector>

#include "core/logo/line.h"
#include "core/screen/screen.h"

namespace korva {
namespace {

class LogoTest : public ::testing::Test {
  protected:
    // Both vectors get their full size before buffers takes their addresses; resizing them later
    // could leave those pointers dangling. With 65536 bytes each, a 16-bit offset stays inside.
    LogoTest() : frame(65536), background(65536) {
        buffers = {frame.data(), background.data()};
        paint_backdrop(buffers);
        // The snapshot has to follow the painting: the trail is erased with pixels from the
        // background plane, which must already hold the backdrop.
        snapshot_background(buffers);
        logo_init(logo);
    }

    void step_and_draw(int frames) {
        for (int i = 0; i < frames; ++i) {
            logo_state_step(logo);
            logo_draw(logo, rt, buffers);
        }
    }

    // The backdrop with the logo's current pose drawn over it, one group and
    // colour per pass, built from the projection and the rasteriser directly.
    std::vector<uint8_t> reference(const std::vector<std::pair<LogoGroup, uint8_t>>& passes) const {
        // Uses planes and rotation tables of its own, so the result does not depend on rt or on
        // the slots that logo_draw filled. The logo supplies the angles, zoom and rise.
        std::vector<uint8_t> ref_frame(65536), ref_background(65536);
        const Buffers ref{ref_frame.data(), ref_background.data()};
        paint_backdrop(ref);
        RotationTables tables;
        load_trig(tables, logo.logo_angle.a, logo.logo_angle.b, logo.logo_angle.c);
        build_rotation(tables, logo.logo_zoom);
        build_axis_tables(tables);
        std::vector<VertexPosition> v;
        for (const ModelPoint& p : kLogoModel.vertices) {
            VertexPosition q = project_vertex(tables, p);
            q.row = static_cast<uint16_t>(q.row - logo.logo_rise);
            v.push_back(q);
        }
        // Passes are drawn in the order given and a later one overwrites an earlier one on shared
        // pixels, so callers must list the group that ends on top last.
        for (const auto& [group, colour] : passes) {
            const auto draw = [&](const auto& edges) {
                for (const LogoEdge& e : edges) {
                    const VertexPosition& a = v[e.from - 1];
                    const VertexPosition& b = v[e.to - 1];
                    draw_line(ref, colour, a.row, a.column, b.row, b.column);
                }
            };
            if (group == LogoGroup::kGroup1) {
                draw(kLogoModel.group1);
            } else {
                draw(kLogoModel.group2);
            }
        }
        return ref_frame;
    }

    // Five draws without motion: every slot then holds the same image.
    void settle() {
        for (int i = 0; i < 5; ++i) logo_draw(logo, rt, buffers);
    }

    int differing_pixels(const std::vector<uint8_t>& expected) const {
        int n = 0;
        for (int i = 0; i < kVisibleBytes; ++i) n += frame[i] != expected[i];
        return n;
    }

    std::vector<uint8_t> frame, background;
    Buffers buffers;
    Logo logo;
    RotationTables rt;
};

constexpr auto G1 = LogoGroup::kGroup1;
constexpr auto G2 = LogoGroup::kGroup2;

TEST(LogoModelTest, VerticesWithinTheirBounds) {
    for (int i = 0; i < kLogoVertices; ++i) {
        const ModelPoint& p = kLogoModel.vertices[i];
        EXPECT_EQ(p.c, 32) << i + 1;
        EXPECT_GE(p.b, 24) << i + 1;
        EXPECT_LE(p.b, 32) << i + 1;
        EXPECT_GE(p.a, i < 9 ? 8 : 32) << i + 1;
        EXPECT_LE(p.a, i < 9 ? 28 : 56) << i + 1;
    }
}

// Each variable first gets a value other than its start value, so one that logo_init skipped would
// fail its check. The trail point must survive instead.
TEST_F(LogoTest, InitSetsVariablesButKeepsTheTrail) {
    logo.trail.slots[3][7] = {12, 34};
    logo.logo_zoom = 999;
    logo.logo_angle = {1, 2, 3};
    logo.logo_state = 3;
    logo.trail_mode = 0;
    logo.logo_rise = 80;
    logo.trail_slot = 4;
    logo_init(logo);
    EXPECT_EQ(logo.logo_zoom, 0);
    EXPECT_EQ(logo.logo_angle.a, 128);
    EXPECT_EQ(logo.logo_angle.b, 192);
    EXPECT_EQ(logo.logo_angle.c, 128);
    EXPECT_EQ(logo.logo_state, 0);
    EXPECT_EQ(logo.trail_mode, 0xFFFF);
    EXPECT_EQ(logo.logo_rise, 0);
    EXPECT_EQ(logo.trail_slot, 0);
    EXPECT_EQ(logo.trail.slots[3][7], (TrailPoint{12, 34}));
}

// Each of the first 128 steps adds 50 to the zoom and 2 to angle c: 128 * 50 = 6400, and 128 * 2 =
// 256 brings c round to its starting 128. Reaching 6400 does not change the state; the following
// step does, without any motion.
TEST_F(LogoTest, ZoomInTakes128StepsAndSwitchesOnThe129th) {
    logo_state_step(logo);
    EXPECT_EQ(logo.logo_zoom, 50);
    EXPECT_EQ(logo.logo_angle.c, 130);
    for (int i = 2; i <= 64; ++i) logo_state_step(logo);
    EXPECT_EQ(logo.logo_angle.c, 0);  // wrapped past 255
    for (int i = 65; i <= 128; ++i) logo_state_step(logo);
    EXPECT_EQ(logo.logo_zoom, 6400);
    EXPECT_EQ(logo.logo_angle.c, 128);
    EXPECT_EQ(logo.logo_angle.b, 192);
    EXPECT_EQ(logo.logo_state, 0);

    logo_state_step(logo);  // the 129th changes the state alone
    EXPECT_EQ(logo.logo_state, kLogoSpin);
    EXPECT_EQ(logo.logo_zoom, 6400);
    EXPECT_EQ(logo.logo_angle.a, 128);
    EXPECT_EQ(logo.logo_angle.b, 192);
    EXPECT_EQ(logo.logo_angle.c, 128);

    logo_state_step(logo);
    EXPECT_EQ(logo.logo_angle.b, 194);
    EXPECT_EQ(logo.logo_zoom, 6400);
    EXPECT_EQ(logo.logo_angle.c, 128);
}

TEST_F(LogoTest, RiseEndsAtExactly80) {
    logo.logo_state = kLogoRise;
    // After 79 steps the rise is one short. The 80th step must both complete it and change the
    // state, with no extra step as after the zoom-in.
    for (int i = 1; i < 80; ++i) logo_state_step(logo);
    EXPECT_EQ(logo.logo_rise, 79);
    EXPECT_EQ(logo.logo_state, kLogoRise);
    logo_state_step(logo);
    EXPECT_EQ(logo.logo_rise, 80);
    EXPECT_EQ(logo.logo_state, kLogoSpinTop);
    EXPECT_EQ(logo.logo_angle.b, (192 + 160) % 256);
    for (int i = 0; i < 300; ++i) logo_state_step(logo);
    EXPECT_EQ(logo.logo_rise, 80);
    EXPECT_EQ(logo.logo_state, kLogoSpinTop);
    EXPECT_EQ(logo.logo_angle.b, (192 + 160 + 600) % 256);
    EXPECT_EQ(logo.logo_zoom, 0);
    EXPECT_EQ(logo.logo_angle.c, 128);
}

TEST_F(LogoTest, OtherStatesSpinAndBWraps) {
    for (uint16_t state : {kLogoSpin, kLogoSpinTop, uint16_t{7}, uint16_t{2}}) {
        logo.logo_state = state;
        logo.logo_angle.b = 254;
        logo_state_step(logo);
        EXPECT_EQ(logo.logo_angle.b, 0) << state;
        EXPECT_EQ(logo.logo_state, state);
        EXPECT_EQ(logo.logo_rise, 0);
        EXPECT_EQ(logo.logo_zoom, 0);
        EXPECT_EQ(logo.logo_angle.c, 128);
    }
}

TEST_F(LogoTest, RestPoseCoversItsColumnsAndRows) {
    logo.logo_zoom = 6400;
    // Needed after the zoom is set and before projecting, because project_logo works from rt.
    // Tables built at the initial zoom of 0 would put every vertex at row 100, column 160.
    logo_setup_rotation(logo, rt);
    project_logo(logo, rt, 2);
    for (int i = 0; i < kLogoVertices; ++i) {
        const TrailPoint& p = logo.trail.slots[2][i];
        EXPECT_GE(p.row, 90) << i + 1;
        EXPECT_LE(p.row, 110) << i + 1;
        EXPECT_GE(p.column, i < 9 ? 100 : 160) << i + 1;
        EXPECT_LE(p.column, i < 9 ? 150 : 220) << i + 1;
    }
    EXPECT_EQ(logo.trail.slots[2][3], (TrailPoint{90, 100}));  // vertex 4 = (8, 24, 32)
    // The rise is subtracted as each vertex is stored.
    logo.logo_rise = 80;
    project_logo(logo, rt, 0);
    EXPECT_EQ(logo.trail.slots[0][3], (TrailPoint{10, 100}));
}

TEST_F(LogoTest, ZeroSlotsShowAtTheOriginForFourDraws) {
    // Slots not yet drawn into hold zeros, so their images fall on offset 0. The first draw leaves
    // four of them, ages 1 to 4, painted oldest first, and 52, the colour of age 1, ends on top.
    // Each draw fills one more slot, giving 43, 34 and 25; from the fifth on, the erased pixel
    // shows the background.
    const uint8_t expected[] = {52, 43, 34, 25, background[0], background[0], background[0]};
    for (uint8_t colour : expected) {
        logo_state_step(logo);
        logo_draw(logo, rt, buffers);
        EXPECT_EQ(frame[0], colour);
    }
}

TEST_F(LogoTest, TrailSlotCyclesThroughTheRing) {
    for (int i = 1; i <= 12; ++i) {
        logo_draw(logo, rt, buffers);
        EXPECT_EQ(logo.trail_slot, i % 5);
    }
}

TEST_F(LogoTest, FiveStillImagesShowInColour61AfterMotion) {
    // During the zoom-in.
    step_and_draw(40);
    settle();
    EXPECT_EQ(differing_pixels(reference({{G1, 61}, {G2, 61}})), 0);

    // After the zoom-in, a spin and part of the rise: the erases must have
    // removed every older image, wherever the rise put it.
    step_and_draw(100);
    EXPECT_EQ(logo.logo_state, kLogoSpin);
    step_and_draw(37);
    logo.logo_state = kLogoRise;
    step_and_draw(30);
    settle();
    EXPECT_EQ(logo.logo_rise, 30);
    EXPECT_EQ(differing_pixels(reference({{G1, 61}, {G2, 61}})), 0);
}

TEST_F(LogoTest, TwoToneStillImagesAndTheRoleSwap) {
    struct Case {
        uint16_t b;
        LogoGroup ascending, descending;
    };
    // 126 and 128 lie on either side of the role swap: in these cases group 2 ascends from 128 up
    // and group 1 below it. The ascending group ends with its newest image, hence 61, and the
    // descending group with its oldest, hence 27.
    const Case cases[] = {{192, G2, G1}, {126, G1, G2}, {128, G2, G1},
                          {130, G2, G1}, {0, G1, G2},   {60, G1, G2}};
    for (const Case& c : cases) {
        logo.logo_zoom = 6400;
        logo.logo_angle.b = c.b;
        logo.trail_mode = kTrailTwoTone;
        settle();
        // The descending group's oldest image comes last, so shared pixels show 27.
        EXPECT_EQ(differing_pixels(reference({{c.ascending, 61}, {c.descending, 27}})), 0)
            << "B = " << c.b;
    }
}

// Five separate images, raised 22 rows apart, show the colour of each age:
// the newest is raised most. Vertices 4 and 10 begin lines of group 1 and
// group 2 and are plotted in their image's colour.
TEST_F(LogoTest, EachAgeShowsItsColour) {
    struct Case {
        uint16_t mode, b;
        std::array<uint8_t, 5> group1, group2;  // by age, newest first
    };
    const Case cases[] = {
        {kTrailSingleRamp, 192, {61, 52, 43, 34, 25}, {61, 52, 43, 34, 25}},
        {kTrailTwoTone, 192, {63, 54, 45, 36, 27}, {61, 52, 43, 34, 25}},
        {kTrailTwoTone, 60, {61, 52, 43, 34, 25}, {63, 54, 45, 36, 27}},
    };
    for (const Case& c : cases) {
        logo.logo_zoom = 6400;
        logo.logo_angle.b = c.b;
        logo.trail_mode = c.mode;
        // Slots are counted from where this case starts, since the ring is not reset. From slot 3,
        // say, the draws would write 3, 4, 0, 1 and 2, and age 1 would be (3 + 4 - 1) % 5 = 1, the
        // fourth draw.
        const uint16_t first_slot = logo.trail_slot;
        // In the rest pose the vertices lie within rows 90 to 110, which is 21 rows, so a shift of
        // 22 keeps the images apart. The last rise of 88 moves them to rows 2 to 22, still on
        // screen.
        for (uint16_t rise = 0; rise <= 88; rise += 22) {
            logo.logo_rise = rise;
            logo_draw(logo, rt, buffers);
        }
        for (int age = 0; age < 5; ++age) {
            const TrailPoint* slot = logo.trail.slots[(first_slot + 4 - age) % 5].data();
            const TrailPoint v4 = slot[3], v10 = slot[9];
            EXPECT_EQ(frame[v4.row * 320 + v4.column], c.group1[age])
                << "B " << c.b << " age " << age;
            EXPECT_EQ(frame[v10.row * 320 + v10.column], c.group2[age])
                << "B " << c.b << " age " << age;
        }
    }
}

TEST_F(LogoTest, AnyTrailModeButSingleRampIsTwoTone) {
    std::vector<uint8_t> first;
    for (uint16_t mode : {uint16_t{0}, uint16_t{5}, uint16_t{0x8000}}) {
        std::vector<uint8_t> f(65536), b(65536);
        const Buffers bufs{f.data(), b.data()};
        paint_backdrop(bufs);
        snapshot_background(bufs);
        Logo l;
        logo_init(l);
        l.trail_mode = mode;
        RotationTables tables;
        for (int i = 0; i < 150; ++i) {
            logo_state_step(l);
            logo_draw(l, tables, bufs);
        }
        if (first.empty()) {
            first = f;
        } else {
            EXPECT_EQ(f, first) << "trail mode " << mode;
        }
    }
}

TEST_F(LogoTest, EveryVertexStaysOnScreenThroughTheShow) {
    struct Box {
        int row_min, row_max, col_min, col_max;
    };
    // A failed ASSERT returns from this lambda and not from the test, so the poses after it are
    // still checked.
    auto check = [&](const Box& box, const char* phase) {
        logo_setup_rotation(logo, rt);
        project_logo(logo, rt, 0);
        for (int i = 0; i < kLogoVertices; ++i) {
            const TrailPoint& p = logo.trail.slots[0][i];
            ASSERT_GE(p.row, box.row_min) << phase << " vertex " << i + 1;
            ASSERT_LE(p.row, box.row_max) << phase << " vertex " << i + 1;
            ASSERT_GE(p.column, box.col_min) << phase << " vertex " << i + 1;
            ASSERT_LE(p.column, box.col_max) << phase << " vertex " << i + 1;
            // The bounds that the rasteriser relies on, whatever the phase.
            ASSERT_GE(p.row, 2);
            ASSERT_LE(p.row, 148);
            ASSERT_GE(p.column, 93);
            ASSERT_LE(p.column, 227);
        }
    };
    check({100, 100, 160, 160}, "start");
    while (logo.logo_state == kLogoZoomIn) {
        logo_state_step(logo);
        check({52, 148, 100, 220}, "zoom-in");
    }
    for (int i = 0; i < 128; ++i) {  // one full turn of B
        logo_state_step(logo);
        check({82, 118, 93, 227}, "spin");
    }
    logo.logo_state = kLogoRise;
    // 80 steps complete the rise and 128 more turn b once round at the top. The box moves up with
    // the rise: 82 - 80 = 2, exactly the lowest row that check accepts in any phase.
    for (int i = 0; i < 80 + 128; ++i) {
        logo_state_step(logo);
        const int rise = logo.logo_rise;
        check({82 - rise, 118 - rise, 93, 227}, "rise and top");
    }
    EXPECT_EQ(logo.logo_rise, 80);
}

}  // namespace
}  // namespace korva
