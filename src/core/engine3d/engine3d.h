// Fixed-point 3D engine: sign-magnitude numbers, the sine table, the zoomed
// rotation matrix with its nine axis tables, and the two point transforms.
#pragma once

#include <array>
#include <cstdint>

namespace korva {

// A sign-magnitude number. The sign word holds exactly 0 (positive or
// zero) or 1 (negative); a zero magnitude may carry sign 1.
struct SignMag {
    uint16_t magnitude = 0;
    uint16_t sign = 0;
    friend bool operator==(const SignMag&, const SignMag&) = default;
};

// High 16 bits of the unsigned 32-bit product.
uint16_t mul_high(uint16_t x, uint16_t y);
SignMag sm_mul(SignMag p, SignMag q);
SignMag sm_negate(SignMag p);
// Sum of p and q; on equal magnitudes of opposite sign the zero keeps p's sign.
SignMag sm_add(SignMag p, SignMag q);

// 320 entries: entry i is sin(2*pi*i/256) with 32768 standing for 1.0, so
// the cosine of any angle 0..255 is entry angle + 64.
using SineTable = std::array<SignMag, 320>;
const SineTable& sine_table();

// A model point: three table indices, a and c in 0..64 around 32, b in
// 0..56 around 28.
struct ModelPoint {
    uint16_t a = 0;
    uint16_t b = 0;
    uint16_t c = 0;
};

inline constexpr int kAxisEntriesAC = 65;  // tables indexed by a or c, centre 32
inline constexpr int kAxisEntriesB = 57;   // tables indexed by b, centre 28

// The one shared record that the logo and the ball object each rebuild
// before they transform their points.
struct RotationTables {
    std::array<SignMag, 6> trig{};    // cos A, cos B, cos C, sin A, sin B, sin C
    std::array<SignMag, 9> matrix{};  // M0..M8, row-major
    uint16_t z4 = 0;
    uint16_t z2 = 0;
    uint16_t z = 0;
    // T0..T8. Tables indexed by b (T1, T4, T7) use their first 57 entries.
    std::array<std::array<int16_t, kAxisEntriesAC>, 9> axis{};
};

void load_trig(RotationTables& rt, uint16_t angle_a, uint16_t angle_b, uint16_t angle_c);
void build_rotation(RotationTables& rt, uint16_t zoom);
void build_axis_tables(RotationTables& rt);

struct BallPosition {
    uint16_t row = 0;
    uint16_t column = 0;
    uint16_t depth = 0;
};

struct VertexPosition {
    uint16_t row = 0;
    uint16_t column = 0;
};

// Orthographic transform of a ball's model point.
BallPosition transform_ball_point(const RotationTables& rt, ModelPoint p);
// Perspective projection of a logo vertex.
VertexPosition project_vertex(const RotationTables& rt, ModelPoint p);

}  // namespace korva
