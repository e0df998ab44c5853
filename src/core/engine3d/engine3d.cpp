#include "core/engine3d/engine3d.h"

#include <cmath>
#include <numbers>

namespace korva {

uint16_t mul_high(uint16_t x, uint16_t y) {
    return static_cast<uint16_t>((static_cast<uint32_t>(x) * static_cast<uint32_t>(y)) >> 16);
}

SignMag sm_mul(SignMag p, SignMag q) {
    return {mul_high(p.magnitude, q.magnitude), static_cast<uint16_t>(p.sign ^ q.sign)};
}

SignMag sm_negate(SignMag p) {
    return {p.magnitude, static_cast<uint16_t>(p.sign ^ 1)};
}

SignMag sm_add(SignMag p, SignMag q) {
    if (p.sign == q.sign) {
        return {static_cast<uint16_t>(p.magnitude + q.magnitude), p.sign};
    }
    if (p.magnitude >= q.magnitude) {
        return {static_cast<uint16_t>(p.magnitude - q.magnitude), p.sign};
    }
    return {static_cast<uint16_t>(q.magnitude - p.magnitude), q.sign};
}

const SineTable& sine_table() {
    static const SineTable table = [] {
        SineTable t{};
        for (int i = 0; i < static_cast<int>(t.size()); ++i) {
            const double angle = 2.0 * std::numbers::pi * i / 256.0;
            t[i].magnitude =
                static_cast<uint16_t>(std::floor(32768.0 * std::fabs(std::sin(angle))));
            // The negative half-turn, 129..256, is marked by the rule rather than by the
            // sign of the computed sine, so that entry 128 is +0 and entry 256 is -0.
            t[i].sign = (i >= 129 && i <= 256) ? 1 : 0;
        }
        return t;
    }();
    return table;
}

void load_trig(RotationTables& rt, uint16_t angle_a, uint16_t angle_b, uint16_t angle_c) {
    // Angles are 8-bit; masking keeps any larger word inside the table without changing
    // 0..255.
    const SineTable& sine = sine_table();
    const uint16_t a = angle_a & 0xFF;
    const uint16_t b = angle_b & 0xFF;
    const uint16_t c = angle_c & 0xFF;
    rt.trig = {sine[a + 64], sine[b + 64], sine[c + 64], sine[a], sine[b], sine[c]};
}

void build_rotation(RotationTables& rt, uint16_t zoom) {
    rt.z = zoom;
    rt.z2 = static_cast<uint16_t>(rt.z >> 1);
    rt.z4 = static_cast<uint16_t>(rt.z2 >> 1);

    const SignMag cA = rt.trig[0], cB = rt.trig[1], cC = rt.trig[2];
    const SignMag sA = rt.trig[3], sB = rt.trig[4], sC = rt.trig[5];
    const SignMag z{rt.z, 0}, z2{rt.z2, 0}, z4{rt.z4, 0};

    // Each product halves the trigonometric scale, so one-, two- and three-factor terms
    // take z4, z2 and z respectively to land on the same scale. The nesting below is the
    // evaluation order: every step truncates.
    auto two = [&](SignMag x, SignMag y) { return sm_mul(sm_mul(x, y), z2); };
    auto three = [&](SignMag x, SignMag y, SignMag w) {
        return sm_mul(sm_mul(sm_mul(x, y), w), z);
    };

    std::array<SignMag, 9>& m = rt.matrix;
    m[0] = two(cB, cC);
    m[1] = sm_negate(two(sC, cB));
    m[2] = sm_mul(sB, z4);
    m[3] = sm_add(two(sC, cA), three(cC, sB, sA));
    m[4] = sm_add(sm_negate(three(sA, sB, sC)), two(cC, cA));
    m[5] = sm_negate(two(cB, sA));
    m[6] = sm_add(sm_negate(three(cC, sB, cA)), two(sC, sA));
    m[7] = sm_add(two(cC, sA), three(sC, sB, cA));
    m[8] = two(cB, cA);
}

namespace {

constexpr int kCentreAC = (kAxisEntriesAC - 1) / 2;
constexpr int kCentreB = (kAxisEntriesB - 1) / 2;

// Centre index of table k: the tables indexed by b (T1, T4, T7) are shorter.
constexpr int axis_centre(int k) {
    return (k % 3 == 1) ? kCentreB : kCentreAC;
}

// Entry n + j of a table with centre n is d added j times to the centre's 0
// (subtracted for -j), wrapping at 16 bits: the low 16 bits of j * d. The
// count is fixed per table, so the loop can run several entries at a time.
template <int kCentre>
void fill_axis_table(std::array<int16_t, kAxisEntriesAC>& t, uint16_t d) {
    static_assert(2 * kCentre + 1 <= kAxisEntriesAC);
    for (int i = 0; i < 2 * kCentre; ++i) {
        const uint32_t steps = static_cast<uint32_t>(i - kCentre);
        t[i] = static_cast<int16_t>(static_cast<uint16_t>(steps * d));
    }
    t[2 * kCentre] = static_cast<int16_t>(static_cast<uint16_t>(uint32_t{kCentre} * d));
}

// Entry of an axis table for a model coordinate. Coordinates past the end of the table
// read its last entry, so any word is a safe index; the model data never gets there.
int16_t axis_entry(const RotationTables& rt, int k, uint16_t index) {
    const uint16_t last = static_cast<uint16_t>(2 * axis_centre(k));
    return rt.axis[k][index <= last ? index : last];
}

// The three row sums, each wrapped to 16 bits.
struct RowSums {
    uint16_t s0, s1, s2;
};

RowSums row_sums(const RotationTables& rt, ModelPoint p) {
    auto sum = [&](int row) {
        const int k = 3 * row;
        return static_cast<uint16_t>(axis_entry(rt, k, p.a) + axis_entry(rt, k + 1, p.b) +
                                     axis_entry(rt, k + 2, p.c));
    };
    return {sum(0), sum(1), sum(2)};
}

// Centre plus or minus floor(|s| * 128 / d), the quotient taken from the magnitude so
// that truncation moves toward the centre. A quotient that does not fit 16 bits, or a
// zero divisor with a non-zero dividend, saturates at 65535 on the side of s.
uint16_t perspective(uint16_t centre, uint16_t s, uint16_t d) {
    const bool negative = (s & 0x8000) != 0;
    const uint16_t m = negative ? static_cast<uint16_t>(0u - s) : s;
    uint32_t q = 0;
    if (m != 0) {
        q = (d == 0) ? 0xFFFFu : (static_cast<uint32_t>(m) << 7) / d;
        if (q > 0xFFFFu) q = 0xFFFFu;
    }
    return negative ? static_cast<uint16_t>(centre - q) : static_cast<uint16_t>(centre + q);
}

}  // namespace

void build_axis_tables(RotationTables& rt) {
    for (int k = 0; k < 9; ++k) {
        const SignMag& e = rt.matrix[k];
        uint16_t d = static_cast<uint16_t>(e.magnitude >> 1);
        if (e.sign != 0) d = static_cast<uint16_t>(0u - d);
        if (axis_centre(k) == kCentreB) {
            fill_axis_table<kCentreB>(rt.axis[k], d);
        } else {
            fill_axis_table<kCentreAC>(rt.axis[k], d);
        }
    }
}

BallPosition transform_ball_point(const RotationTables& rt, ModelPoint p) {
    const RowSums s = row_sums(rt, p);
    return {static_cast<uint16_t>(static_cast<uint16_t>(s.s0 + 12800) >> 7),
            static_cast<uint16_t>(static_cast<uint16_t>(s.s1 + 20480) >> 7),
            static_cast<uint16_t>(s.s2 + 20480)};
}

VertexPosition project_vertex(const RotationTables& rt, ModelPoint p) {
    const RowSums s = row_sums(rt, p);
    const uint16_t d = static_cast<uint16_t>(s.s0 + 20480);
    return {perspective(100, s.s1, d), perspective(160, s.s2, d)};
}

}  // namespace korva
