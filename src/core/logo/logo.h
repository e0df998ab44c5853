// The vector logo: a flat wireframe word-mark of 18 vertices and 13 edges in
// two groups, projected in perspective and drawn with a five-image trail.
// Each frame erases the oldest image (restore mode), projects the newest one
// into the freed slot of the trail ring and redraws all five in greys.
#pragma once

#include <array>
#include <cstdint>

#include "core/engine3d/engine3d.h"
#include "core/screen/buffers.h"

namespace korva {

// An edge between two vertices, numbered from 1 in vertex-list order; it is
// always drawn from the first to the second (that order fixes its pixels).
struct LogoEdge {
    uint16_t from = 0;
    uint16_t to = 0;
};

inline constexpr int kLogoVertices = 18;
inline constexpr int kLogoGroup1Edges = 6;
inline constexpr int kLogoGroup2Edges = 7;

struct LogoModel {
    std::array<ModelPoint, kLogoVertices> vertices;
    std::array<LogoEdge, kLogoGroup1Edges> group1;  // K and the delta
    std::array<LogoEdge, kLogoGroup2Edges> group2;  // V, lambda and nabla
};

// Flat at c = 32, b within 24..32; group 1 uses a within 8..28 (vertices
// 1..9), group 2 a within 32..56 (vertices 10..18).
inline constexpr LogoModel kLogoModel = {
    {{
        {22, 24, 32},
        {28, 32, 32},
        {16, 32, 32},  // 1-3: delta
        {8, 24, 32},
        {8, 32, 32},  // 4-5: K stem
        {14, 24, 32},
        {9, 28, 32},  // 6-7: K upper arm
        {9, 28, 32},
        {14, 32, 32},  // 8-9: K lower leg
        {32, 24, 32},
        {35, 32, 32},
        {38, 24, 32},  // 10-12: V
        {40, 32, 32},
        {43, 24, 32},
        {46, 32, 32},  // 13-15: lambda
        {48, 24, 32},
        {56, 24, 32},
        {52, 32, 32},  // 16-18: nabla
    }},
    {{{1, 2}, {2, 3}, {3, 1}, {4, 5}, {6, 7}, {8, 9}}},
    {{{10, 11}, {11, 12}, {13, 14}, {14, 15}, {16, 17}, {17, 18}, {18, 16}}},
};

enum class LogoGroup : uint8_t { kGroup1 = 1, kGroup2 = 2 };

// One trail image: the screen position of every vertex, in vertex order.
struct TrailPoint {
    uint16_t row = 0;
    uint16_t column = 0;
    friend bool operator==(const TrailPoint&, const TrailPoint&) = default;
};
inline constexpr int kTrailSlots = 5;
inline constexpr int kTrailSlotPoints = 20;  // a slot's capacity; the logo uses 18
static_assert(kLogoVertices <= kTrailSlotPoints);
using TrailSlot = std::array<TrailPoint, kTrailSlotPoints>;

// The five-image ring, all (0, 0) at start.
struct LogoTrail {
    std::array<TrailSlot, kTrailSlots> slots{};
};

// Motion states. Any value other than zoom-in and rise spins.
inline constexpr uint16_t kLogoZoomIn = 0;
inline constexpr uint16_t kLogoSpin = 0xFFFF;  // -1: spin after the zoom-in
inline constexpr uint16_t kLogoRise = 1;
inline constexpr uint16_t kLogoSpinTop = 3;

// Trail modes. Any value other than the single ramp is two-tone.
inline constexpr uint16_t kTrailSingleRamp = 0xFFFF;  // -1
inline constexpr uint16_t kTrailTwoTone = 0;

inline constexpr uint16_t kLogoFullZoom = 6400;
inline constexpr uint16_t kLogoZoomStep = 50;
inline constexpr uint16_t kLogoRiseRows = 80;

struct LogoAngles {
    uint16_t a = 128;  // stays 128
    uint16_t b = 192;
    uint16_t c = 128;
};

struct Logo {
    LogoTrail trail;
    uint16_t logo_zoom = 0;
    LogoAngles logo_angle;
    uint16_t logo_state = kLogoZoomIn;
    uint16_t trail_mode = kTrailSingleRamp;
    uint16_t logo_rise = 0;   // rows subtracted from every projected vertex
    uint16_t trail_slot = 0;  // the slot the next draw erases and refills: the oldest image
    uint8_t line_colour = 0;  // colour of the next lines drawn; 0 restores
};

// Sets the variables to their start values; the trail is left as it is.
void logo_init(Logo& logo);
// One step of the motion: zoom-in while turning in the screen plane, then
// spin; in the rise state also one row up, until 80 rows.
void logo_state_step(Logo& logo);
void logo_setup_rotation(const Logo& logo, RotationTables& rt);
// Projects every vertex with the tables just built and stores it, raised by
// logo_rise, in the slot.
void project_logo(Logo& logo, const RotationTables& rt, uint16_t slot);
// Draws the group's edges between the slot's points in logo.line_colour.
void draw_edge_group(const Logo& logo, const Buffers& buffers, LogoGroup group, uint16_t slot);
// One frame: erase the oldest image, project the newest into its slot, draw
// all five, advance the ring.
void logo_draw(Logo& logo, RotationTables& rt, const Buffers& buffers);

}  // namespace korva
