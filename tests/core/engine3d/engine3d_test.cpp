/*
 * Checks the fixed-point 3D pipeline from sign-magnitude arithmetic up to screen positions. Data
 * flows one way through a RotationTables: angles pick trig entries, trig and zoom make a 3x3
 * matrix, each matrix element becomes a table of multiples, and a point's coordinates index those
 * tables to give three sums that become a ball or vertex position. The tests follow the same
 * order, so the earliest failing group is usually the place to start looking. Expected values are
 * exact, including truncation, 16-bit wraparound and the sign carried by a zero; only the sweep
 * against floating-point rotations allows a tolerance.
 */
#include "core/engine3d/engine3d.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdint>

namespace korva {
namespace {

// Both zeros, {0, 0} and {0, 1}, come out as 0 here, so a check made through this helper can't see
// a wrong sign on a zero. Tests that care compare the SignMag or its sign field directly.
int signed_value(SignMag v) {
    return v.sign != 0 ? -static_cast<int>(v.magnitude) : v.magnitude;
}

// The order is fixed: build_rotation reads the trig entries that load_trig stored, and
// build_axis_tables reads the matrix that build_rotation stored. Swapping two steps would compute
// from values not yet set.
RotationTables build(uint16_t a, uint16_t b, uint16_t c, uint16_t zoom) {
    RotationTables rt;
    load_trig(rt, a, b, c);
    build_rotation(rt, zoom);
    build_axis_tables(rt);
    return rt;
}

// ---------------------------------------------------------------------------
// Sign-magnitude arithmetic

TEST(SignMagTest, AddFollowsOperandOrderOnTies) {
    struct Case {
        SignMag p, q, sum;
    };
    // When magnitudes are equal and signs differ, the zero result takes the sign of the first
    // operand, so swapping operands changes the result: 5 + -5 gives {0, 0} but -5 + 5 gives {0,
    // 1}. Otherwise the larger magnitude sets the sign. Like signs add modulo 65536, so 65535 + 1
    // gives magnitude 0.
    const Case cases[] = {
        {{5, 0}, {5, 1}, {0, 0}}, {{5, 1}, {5, 0}, {0, 1}},     {{3, 1}, {7, 0}, {4, 0}},
        {{7, 1}, {3, 0}, {4, 1}}, {{65535, 0}, {1, 0}, {0, 0}}, {{100, 1}, {23, 1}, {123, 1}},
        {{0, 1}, {0, 0}, {0, 1}}, {{0, 0}, {9, 1}, {9, 1}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(sm_add(c.p, c.q), c.sum) << "(" << c.p.magnitude << "," << c.p.sign << ") + ("
                                           << c.q.magnitude << "," << c.q.sign << ")";
    }
}

TEST(SignMagTest, MulHighKeepsHighHalf) {
    // The result is the 32-bit product shifted right by 16, with the fraction dropped. 32768
    // therefore acts as one half (6400 becomes 3200), and no 16-bit factor acts as exactly one:
    // even 65535 * 65535 gives 65534.
    EXPECT_EQ(mul_high(65535, 65535), 65534);
    EXPECT_EQ(mul_high(32768, 32768), 16384);
    EXPECT_EQ(mul_high(32768, 6400), 3200);
    EXPECT_EQ(mul_high(65535, 1), 0);
    EXPECT_EQ(mul_high(256, 256), 1);
    for (uint32_t x = 0; x <= 0xFFFF; ++x) {
        ASSERT_EQ(mul_high(static_cast<uint16_t>(x), 0), 0) << x;
        ASSERT_EQ(mul_high(0, static_cast<uint16_t>(x)), 0) << x;
    }
}

TEST(SignMagTest, ProductXorsSignsAndNegationFlipsSign) {
    EXPECT_EQ(sm_mul({32768, 1}, {32768, 1}), (SignMag{16384, 0}));
    EXPECT_EQ(sm_mul({32768, 1}, {6400, 0}), (SignMag{3200, 1}));
    // The signs are XORed even when the magnitude is zero, so a negative zero survives a product
    // and can later decide a tie in sm_add.
    EXPECT_EQ(sm_mul({0, 1}, {6400, 0}), (SignMag{0, 1}));
    EXPECT_EQ(sm_negate({7, 0}), (SignMag{7, 1}));
    EXPECT_EQ(sm_negate({7, 1}), (SignMag{7, 0}));
    EXPECT_EQ(sm_negate({0, 0}), (SignMag{0, 1}));
}

// ---------------------------------------------------------------------------
// Sine table

TEST(SineTableTest, KnownEntries) {
    struct Case {
        int index;
        SignMag entry;
    };
    // Entries are 32768 * |sin| rounded down: entry 2 is about 1607.8 and is stored as 1607. The
    // two zero crossings differ in sign, {0, 0} at 128 but {0, 1} at 256, and entry 256 also
    // differs from entry 0.
    const Case cases[] = {
        {0, {0, 0}},      {1, {804, 0}}, {2, {1607, 0}},  {32, {23170, 0}},
        {64, {32768, 0}}, {128, {0, 0}}, {129, {804, 1}}, {192, {32768, 1}},
        {255, {804, 1}},  {256, {0, 1}}, {257, {804, 0}}, {319, {32758, 0}},
    };
    const SineTable& t = sine_table();
    for (const Case& c : cases) {
        EXPECT_EQ(t[c.index], c.entry) << "entry " << c.index;
    }
}

TEST(SineTableTest, SignRuleAndSymmetry) {
    const SineTable& t = sine_table();
    // The table holds a full turn of 256 entries plus another quarter turn, so a cosine can be
    // read at angle + 64 without wrapping the index. The negative range is 129 to 256 inclusive,
    // one entry later than a plain "second half" rule would give.
    for (int i = 0; i < 320; ++i) {
        EXPECT_EQ(t[i].sign, (i >= 129 && i <= 256) ? 1 : 0) << i;
        EXPECT_LE(t[i].magnitude, 32768) << i;
    }
    // |sin| is symmetric about the quarter turns and repeats every half turn.
    for (int i = 0; i <= 64; ++i) {
        EXPECT_EQ(t[64 + i].magnitude, t[64 - i].magnitude) << i;
        EXPECT_EQ(t[128 + i].magnitude, t[i].magnitude) << i;
    }
    // The bound is 63 rather than 64 because 256 + 63 = 319 is the last entry.
    for (int i = 0; i < 64; ++i) EXPECT_EQ(t[256 + i].magnitude, t[i].magnitude) << i;
    // Rising monotonically over the first quarter turn.
    for (int i = 1; i <= 64; ++i) EXPECT_GT(t[i].magnitude, t[i - 1].magnitude) << i;
}

// Slots 0 to 2 hold the cosines of the three angles and slots 3 to 5 their sines, in the same
// order.
TEST(LoadTrigTest, ReadsCosinesAtAnglePlus64) {
    RotationTables rt;
    load_trig(rt, 0, 64, 255);
    const SineTable& t = sine_table();
    EXPECT_EQ(rt.trig[0], t[64]);   // cos 0
    EXPECT_EQ(rt.trig[1], t[128]);  // cos 64
    EXPECT_EQ(rt.trig[2], t[319]);  // cos 255
    EXPECT_EQ(rt.trig[3], t[0]);
    EXPECT_EQ(rt.trig[4], t[64]);
    EXPECT_EQ(rt.trig[5], t[255]);
    load_trig(rt, 128, 192, 128);
    EXPECT_EQ(rt.trig[0], (SignMag{32768, 1}));  // cos 128
    // The cosine of 192 is read at index 256, whose zero is negative. Reducing the index modulo
    // 256 would read entry 0 instead and lose that sign.
    EXPECT_EQ(rt.trig[1], (SignMag{0, 1}));      // cos 192
}

TEST(LoadTrigTest, GuardAnglesAboveByteRangeWrapInsideTheTable) {
    RotationTables wide, narrow;
    // Only the low byte of each angle counts: 0xFFFF acts as 255, 456 as 200 and 0x804D as 77.
    // Without that reduction the lookup would run past the 320 entries.
    load_trig(wide, 0xFFFF, 256 + 200, 0x8000 + 77);
    load_trig(narrow, 255, 200, 77);
    EXPECT_EQ(wide.trig, narrow.trig);
}

// ---------------------------------------------------------------------------
// Rotation matrix and axis tables

struct MatrixCase {
    uint16_t a, b, c, zoom;
    // Row by row, as signed values: elements 0 to 2 feed the first sum of a point, 3 to 5 the
    // second and 6 to 8 the third.
    std::array<int, 9> m;
};

TEST(RotationTest, MatrixElements) {
    // Full scale is zoom / 8, so zoom 4096 gives 512 on the diagonal when no angle turns. At 45
    // degrees the exact first element would be 512 * 0.5 = 256, but truncated products leave 255,
    // so these values pin the rounding as well as the formula.
    const MatrixCase cases[] = {
        {0, 0, 0, 4096, {512, 0, 0, 0, 512, 0, 0, 0, 512}},
        {32, 32, 32, 4096, {255, -255, 362, 435, 75, -255, 75, 435, 255}},
        {128, 192, 128, 6400, {0, 0, -800, 0, 800, 0, 800, 0, 0}},
        {10, 200, 77, 6400, {-48, -148, -784, 795, -63, -37, -54, -782, 151}},
    };
    for (const MatrixCase& c : cases) {
        const RotationTables rt = build(c.a, c.b, c.c, c.zoom);
        for (int k = 0; k < 9; ++k) {
            EXPECT_EQ(signed_value(rt.matrix[k]), c.m[k])
                << "M" << k << " at (" << c.a << "," << c.b << "," << c.c << ") zoom " << c.zoom;
        }
    }
}

// The matrix is zoom / 8 times the rotation about the first axis by A, then
// the second by B, then the third by C (angles in 256ths of a turn), worked
// out here in double precision from the elementary rotations.
std::array<double, 9> rotation_product(uint16_t a, uint16_t b, uint16_t c, double scale) {
    using M = std::array<double, 9>;
    auto angle = [](uint16_t v) { return 2.0 * 3.14159265358979323846 * v / 256.0; };
    const double ca = std::cos(angle(a)), sa = std::sin(angle(a));
    const double cb = std::cos(angle(b)), sb = std::sin(angle(b));
    const double cc = std::cos(angle(c)), sc = std::sin(angle(c));
    const M rx = {1, 0, 0, 0, ca, -sa, 0, sa, ca};
    const M ry = {cb, 0, sb, 0, 1, 0, -sb, 0, cb};
    const M rz = {cc, -sc, 0, sc, cc, 0, 0, 0, 1};
    auto mul = [](const M& p, const M& q) {
        M r{};
        for (int i = 0; i < 3; ++i) {
            for (int j = 0; j < 3; ++j) {
                for (int k = 0; k < 3; ++k) r[i * 3 + j] += p[i * 3 + k] * q[k * 3 + j];
            }
        }
        return r;
    };
    // Rotations don't commute, so this order is part of the expected result. Element 2 of the
    // product is sin(b) * scale: with b = 192 and zoom 6400 that is -1 * 800 = -800, as in the
    // table of exact cases above.
    M m = mul(mul(rx, ry), rz);
    for (double& v : m) v *= scale;
    return m;
}

TEST(RotationTest, MatrixIsTheZoomedRotationProduct) {
    // The fixed-point products truncate at every step and the sine table is
    // floored: a few units, and about one part in 2048 of the full scale at
    // the largest zooms, are all that may differ.
    for (uint16_t zoom : {4096, 6400, 6350, 65535}) {
        for (uint16_t a = 0; a < 256; a += 3) {
            for (uint16_t b = 0; b < 256; b += 5) {
                for (uint16_t c = 0; c < 256; c += 7) {
                    const RotationTables rt = build(a, b, c, zoom);
                    const double scale = zoom / 8.0;
                    const std::array<double, 9> want = rotation_product(a, b, c, scale);
                    for (int k = 0; k < 9; ++k) {
                        // The tolerance is about 3.4 at zoom 6400, where the scale is 800, and
                        // about 7 at zoom 65535, where it is nearly 8192.
                        ASSERT_NEAR(signed_value(rt.matrix[k]), want[k], 3.0 + scale / 2048.0)
                            << "M" << k << " at (" << a << "," << b << "," << c << ") zoom "
                            << zoom;
                    }
                }
            }
        }
    }
}

// Signs of zeros are checked here on their own because signed_value hides them. They are part of
// the exact result, since sm_add passes on the first operand's sign when magnitudes tie.
TEST(RotationTest, ZeroMagnitudesKeepTheirSigns) {
    const RotationTables flat = build(0, 0, 0, 4096);
    const std::array<uint16_t, 9> flat_signs = {0, 1, 0, 0, 0, 1, 1, 0, 0};
    for (int k = 0; k < 9; ++k) EXPECT_EQ(flat.matrix[k].sign, flat_signs[k]) << "M" << k;

    const RotationTables rest = build(128, 192, 128, 6400);
    EXPECT_EQ(rest.matrix[3], (SignMag{0, 1}));
    EXPECT_EQ(rest.matrix[7], (SignMag{0, 1}));
}

TEST(RotationTest, ZoomValues) {
    struct Case {
        uint16_t zoom, z2, z4;
    };
    // z keeps the zoom itself, while z2 and z4 are its half and quarter rounded down: 4097 gives
    // 2048 and 1024, and 3 gives 1 and 0.
    const Case cases[] = {{6400, 3200, 1600}, {4097, 2048, 1024}, {3, 1, 0},
                          {1, 0, 0},          {0, 0, 0},          {65535, 32767, 16383}};
    for (const Case& c : cases) {
        const RotationTables rt = build(10, 20, 30, c.zoom);
        EXPECT_EQ(rt.z, c.zoom);
        EXPECT_EQ(rt.z2, c.z2) << c.zoom;
        EXPECT_EQ(rt.z4, c.z4) << c.zoom;
    }
}

// Zoom 1 vanishes like zoom 0 because its half and quarter both round down to 0. Only magnitudes
// are compared in the matrix, as a zero there may still carry a sign; the axis tables hold plain
// integers, where it can't show.
TEST(RotationTest, ZoomZeroAndOneGiveEmptyTables) {
    const uint16_t angles[][3] = {
        {0, 0, 0}, {32, 32, 32}, {128, 192, 128}, {10, 200, 77}, {255, 1, 100}};
    for (uint16_t zoom : {0, 1}) {
        for (const auto& an : angles) {
            const RotationTables rt = build(an[0], an[1], an[2], zoom);
            for (int k = 0; k < 9; ++k) {
                EXPECT_EQ(rt.matrix[k].magnitude, 0) << "M" << k << " zoom " << zoom;
                for (int16_t v : rt.axis[k]) ASSERT_EQ(v, 0) << "T" << k << " zoom " << zoom;
            }
        }
    }
}

TEST(AxisTablesTest, KnownEntries) {
    const RotationTables flat = build(0, 0, 0, 4096);
    // Each entry is (index - centre) * d, where d is half the matrix element. Here M0 = 512 gives
    // d = 256, so index 0 holds -32 * 256 = -8192. T4 belongs to the middle coordinate, which runs
    // from 0 to 56 around 28, hence -28 * 256 = -7168.
    EXPECT_EQ(flat.axis[0][0], -8192);
    EXPECT_EQ(flat.axis[0][32], 0);
    EXPECT_EQ(flat.axis[0][64], 8192);
    EXPECT_EQ(flat.axis[4][0], -7168);
    EXPECT_EQ(flat.axis[4][56], 7168);

    const RotationTables tilted = build(32, 32, 32, 4096);
    EXPECT_EQ(tilted.axis[0][0], -4064);  // M0 = 255: d = 127
    EXPECT_EQ(tilted.axis[0][33], 127);
    EXPECT_EQ(tilted.axis[1][0], 3556);  // M1 = -255: d = -127
    // M4 = 75 is odd, so d = 37 and the entry is -28 * 37 = -1036.
    EXPECT_EQ(tilted.axis[4][0], -1036);

    const RotationTables rest = build(128, 192, 128, 6400);
    EXPECT_EQ(rest.axis[4][0], -11200);
    EXPECT_EQ(rest.axis[2][64], -12800);
}

TEST(AxisTablesTest, EntriesAreMultiplesOfHalfTheElement) {
    const uint16_t angles[][3] = {{32, 32, 32}, {10, 200, 77}, {201, 3, 99}};
    for (const auto& an : angles) {
        const RotationTables rt = build(an[0], an[1], an[2], 6400);
        for (int k = 0; k < 9; ++k) {
            const int n = (k % 3 == 1) ? 28 : 32;
            // The magnitude is halved before the sign is applied, which rounds toward zero: -255
            // gives -127. An arithmetic shift of the signed value would give -128 and skew the
            // whole table.
            const int d = (rt.matrix[k].magnitude >> 1) * (rt.matrix[k].sign != 0 ? -1 : 1);
            for (int i = 0; i <= 2 * n; ++i) {
                ASSERT_EQ(rt.axis[k][i], (i - n) * d) << "T" << k << "[" << i << "]";
            }
        }
    }
}

TEST(AxisTablesTest, EntriesWrapToSixteenBits) {
    RotationTables rt;
    rt.matrix.fill({0, 0});
    rt.matrix[0] = {40000, 0};  // d = 20000: 32 * 20000 wraps
    rt.matrix[1] = {40000, 1};
    build_axis_tables(rt);
    // 32 * 20000 = 640000, which leaves 50176 modulo 65536 and reads as -15360 in a signed 16-bit
    // entry. The expected behaviour is wraparound, not clamping.
    EXPECT_EQ(rt.axis[0][64], static_cast<int16_t>(32 * 20000));
    EXPECT_EQ(rt.axis[0][0], static_cast<int16_t>(-32 * 20000));
    EXPECT_EQ(rt.axis[1][56], static_cast<int16_t>(-28 * 20000));
}

// ---------------------------------------------------------------------------
// Point transforms

TEST(TransformTest, ZoomZeroPutsEveryPointAtTheCentre) {
    for (const RotationTables& rt : {build(0, 0, 0, 0), build(10, 200, 77, 0)}) {
        for (uint16_t a = 0; a <= 64; a += 4) {
            for (uint16_t b = 0; b <= 56; b += 4) {
                for (uint16_t c = 0; c <= 64; c += 8) {
                    const BallPosition bp = transform_ball_point(rt, {a, b, c});
                    // With all sums zero only the fixed offsets remain: a ball's row is 12800 /
                    // 128 = 100, its column 20480 / 128 = 160 and its depth 20480.
                    ASSERT_EQ(bp.row, 100);
                    ASSERT_EQ(bp.column, 160);
                    ASSERT_EQ(bp.depth, 20480);
                    const VertexPosition vp = project_vertex(rt, {a, b, c});
                    ASSERT_EQ(vp.row, 100);
                    ASSERT_EQ(vp.column, 160);
                }
            }
        }
    }
}

// Indices 32, 28 and 32 hit the zero entry of each table, so the centre stays put whatever the
// angles and zoom.
TEST(TransformTest, CentrePointIsFixed) {
    for (uint16_t zoom : {0, 1, 777, 4096, 6400}) {
        for (uint16_t angle = 0; angle < 256; angle += 17) {
            const RotationTables rt = build(angle, static_cast<uint16_t>(255 - angle),
                                            static_cast<uint16_t>(angle * 3 & 0xFF), zoom);
            const BallPosition bp = transform_ball_point(rt, {32, 28, 32});
            EXPECT_EQ(bp.row, 100);
            EXPECT_EQ(bp.column, 160);
            EXPECT_EQ(bp.depth, 20480);
            const VertexPosition vp = project_vertex(rt, {32, 28, 32});
            EXPECT_EQ(vp.row, 100);
            EXPECT_EQ(vp.column, 160);
        }
    }
}

TEST(TransformTest, KnownPoints) {
    const RotationTables flat = build(0, 0, 0, 4096);
    const BallPosition p1 = transform_ball_point(flat, {0, 0, 64});
    // A ball is placed without perspective. T0[0] = -8192 gives row (12800 - 8192) >> 7 = 36,
    // T4[0] = -7168 gives column (20480 - 7168) >> 7 = 104, and T8[64] = 8192 gives depth 28672.
    EXPECT_EQ(p1.row, 36);
    EXPECT_EQ(p1.column, 104);
    EXPECT_EQ(p1.depth, 28672);
    const BallPosition p2 = transform_ball_point(flat, {48, 56, 16});
    EXPECT_EQ(p2.row, 132);
    EXPECT_EQ(p2.column, 216);
    EXPECT_EQ(p2.depth, 16384);

    const VertexPosition v = project_vertex(flat, {8, 24, 32});  // D = 14336
    // A vertex is divided by D = 20480 + S0. Here S0 = T0[8] = -6144, so D = 14336, and S1 =
    // T4[24] = -1024 gives -1024 * 128 / 14336, truncated to -9, hence row 91.
    EXPECT_EQ(v.row, 91);
    EXPECT_EQ(v.column, 160);

    const RotationTables rest = build(128, 192, 128, 6400);  // D = 20480 for flat vertices
    const VertexPosition v1 = project_vertex(rest, {8, 24, 32});
    EXPECT_EQ(v1.row, 90);
    EXPECT_EQ(v1.column, 100);
    const VertexPosition v2 = project_vertex(rest, {56, 32, 32});
    EXPECT_EQ(v2.row, 110);
    EXPECT_EQ(v2.column, 220);
}

// Tables written by hand, so that the sums S0, S1 and S2 can be set directly:
// S0 comes from T0[0], S1 from T3[0], S2 from T6[0]; every other entry is 0.
class HandTablesTest : public ::testing::Test {
  protected:
    // Every call overwrites the same three entries, so cases in a loop don't affect each other.
    // The point's first coordinate is 0 to select them; the other two land on entries that stay
    // zero.
    VertexPosition project(int s0, int s1, int s2) {
        rt.axis[0][0] = static_cast<int16_t>(s0);
        rt.axis[3][0] = static_cast<int16_t>(s1);
        rt.axis[6][0] = static_cast<int16_t>(s2);
        return project_vertex(rt, {0, 28, 32});
    }
    RotationTables rt;
};

TEST_F(HandTablesTest, QuotientIsTakenFromTheMagnitude) {
    struct Case {
        int s0, s1, s2;
        uint16_t row, column;
    };
    // The row is 100 plus S1 * 128 / D and the column 160 plus S2 * 128 / D, with the sign applied
    // after dividing the magnitude. At D = 65, 32768 * 128 / 65 truncates to 64527. The sums with
    // the centre then wrap to 16 bits, which the casts reproduce.
    const Case cases[] = {
        {0, -1, 1, 100, 160},      // q = 0 on both sides of the centre
        {0, 160, -160, 101, 159},  // one pixel per 160 units at D = 20480
        {0, 159, -159, 100, 160},  // truncation toward the centre
        {0, -32768, 32767, static_cast<uint16_t>(100 - 204),
         160 + 204},                   // -32768 has magnitude 32768
        {-6144, 112, -112, 101, 159},  // D = 14336
        {-20416, 32767, -32768, static_cast<uint16_t>(100 + 65534),
         static_cast<uint16_t>(160 - 65535)},  // D = 64
        {-20415, -32768, 32767, static_cast<uint16_t>(100 - 64527),
         static_cast<uint16_t>(160 + 64525)},  // D = 65
    };
    for (const Case& c : cases) {
        const VertexPosition v = project(c.s0, c.s1, c.s2);
        EXPECT_EQ(v.row, c.row) << c.s0 << " " << c.s1;
        EXPECT_EQ(v.column, c.column) << c.s0 << " " << c.s2;
    }
}

// The quotient has to fit in 16 bits. At D = 64 a magnitude of 32768 gives exactly 65536, one too
// many, so it becomes 65535, whereas 32767 gives 65534 and is kept.
TEST_F(HandTablesTest, DivisorZeroAndQuotientOverflowSaturate) {
    // D = 0: a non-zero dividend saturates toward its own side, zero stays at the centre.
    VertexPosition v = project(-20480, 5, -5);
    EXPECT_EQ(v.row, static_cast<uint16_t>(100 + 65535));
    EXPECT_EQ(v.column, static_cast<uint16_t>(160 - 65535));
    v = project(-20480, 0, 0);
    EXPECT_EQ(v.row, 100);
    EXPECT_EQ(v.column, 160);
    // D = 1 and D = 64 with the largest magnitude: quotients of 65536 or more saturate.
    v = project(-20479, -32768, 32767);
    EXPECT_EQ(v.row, static_cast<uint16_t>(100 - 65535));
    EXPECT_EQ(v.column, static_cast<uint16_t>(160 + 65535));
    v = project(-20416, -32768, 1);
    EXPECT_EQ(v.row, static_cast<uint16_t>(100 - 65535));
    EXPECT_EQ(v.column, 162);
}

TEST_F(HandTablesTest, BallSumsWrapBeforeTheShift) {
    rt.axis[0][0] = -12801;  // S0 + 12800 wraps to 65535
    rt.axis[3][0] = 100;
    rt.axis[6][0] = 32767;  // S2 + 20480 wraps
    const BallPosition b = transform_ball_point(rt, {0, 28, 32});
    // -12801 + 12800 is -1, taken as the unsigned value 65535 before shifting, so the row is 511.
    // A signed shift would have kept -1.
    EXPECT_EQ(b.row, 65535 >> 7);
    EXPECT_EQ(b.column, (20480 + 100) >> 7);
    EXPECT_EQ(b.depth, static_cast<uint16_t>(32767 + 20480));
}

TEST(TransformTest, GuardIndicesPastTheTablesReadTheLastEntry) {
    const RotationTables rt = build(10, 200, 77, 6400);
    // Each coordinate is limited on its own, to 64, 56 and 64. Coordinates are unsigned, so 0xFFFF
    // counts as far past the end and reads the last entry, not the first.
    const ModelPoint far[] = {{65, 57, 65}, {1000, 0xFFFF, 300}, {0xFFFF, 100, 0xFFFF}};
    const VertexPosition edge_v = project_vertex(rt, {64, 56, 64});
    const BallPosition edge_b = transform_ball_point(rt, {64, 56, 64});
    for (const ModelPoint& p : far) {
        const VertexPosition v = project_vertex(rt, p);
        EXPECT_EQ(v.row, edge_v.row);
        EXPECT_EQ(v.column, edge_v.column);
        const BallPosition b = transform_ball_point(rt, p);
        EXPECT_EQ(b.row, edge_b.row);
        EXPECT_EQ(b.column, edge_b.column);
        EXPECT_EQ(b.depth, edge_b.depth);
    }
}

}  // namespace
}  // namespace korva
