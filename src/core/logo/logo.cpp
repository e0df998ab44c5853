/*
 * Moves the logo and draws it with its trail, one step and one frame at a time. logo_state_step
 * changes only zoom, angles, rise and state; logo_draw turns these into rotation tables, screen
 * points and lines. The trail ring keeps the points of past images between frames, so each can be
 * erased along the lines that drew it. line_colour acts as a hidden argument: it has to be set
 * before draw_edge_group is called.
 */
#include "core/logo/logo.h"

#include <span>

#include "core/logo/line.h"

namespace korva {

namespace {

// Checked at compile time because draw_edge_group uses the vertex number minus 1 as an index with
// no test of its own; a vertex 0 would index before the array.
constexpr bool edges_valid(std::span<const LogoEdge> edges) {
    for (const LogoEdge& e : edges) {
        if (e.from < 1 || e.from > kLogoVertices || e.to < 1 || e.to > kLogoVertices) return false;
    }
    return true;
}
static_assert(edges_valid(kLogoModel.group1) && edges_valid(kLogoModel.group2),
              "logo edges name vertices 1..18");

// Slot numbers are taken modulo 5, so that any value of the ring counter
// names a slot.
uint16_t slot_at(uint32_t slot) {
    return static_cast<uint16_t>(slot % kTrailSlots);
}

// Trail colours: the ascending ramp brightens with the pass, the descending
// one darkens.
uint8_t ascending_colour(int pass) {
    // Passes 0 to 4 give 25, 34, 43, 52, 61, and descending_colour gives 63, 54, 45, 36, 27.
    // Neither yields 0, which would restore instead of paint.
    return static_cast<uint8_t>(25 + 9 * pass);
}
uint8_t descending_colour(int pass) {
    return static_cast<uint8_t>(63 - 9 * pass);
}

}  // namespace

void logo_init(Logo& logo) {
    logo.logo_zoom = 0;
    logo.logo_angle = LogoAngles{128, 192, 128};
    logo.logo_state = kLogoZoomIn;
    logo.trail_mode = kTrailSingleRamp;
    logo.logo_rise = 0;
    logo.trail_slot = 0;
}

void logo_state_step(Logo& logo) {
    switch (logo.logo_state) {
        case kLogoZoomIn:
            // The equality test relies on the zoom starting at 0 and on 50 dividing 6400: after
            // 128 steps it matches exactly, and c has turned 256 units, back to 128.
            if (logo.logo_zoom == kLogoFullZoom) {
                logo.logo_state = kLogoSpin;
                return;
            }
            logo.logo_zoom = static_cast<uint16_t>(logo.logo_zoom + kLogoZoomStep);
            logo.logo_angle.c = static_cast<uint16_t>((logo.logo_angle.c + 2) & 0xFF);
            return;
        case kLogoRise:
            logo.logo_angle.b = static_cast<uint16_t>((logo.logo_angle.b + 2) & 0xFF);
            logo.logo_rise = static_cast<uint16_t>(logo.logo_rise + 1);
            if (logo.logo_rise == kLogoRiseRows) logo.logo_state = kLogoSpinTop;
            return;
        default:
            logo.logo_angle.b = static_cast<uint16_t>((logo.logo_angle.b + 2) & 0xFF);
            return;
    }
}

void logo_setup_rotation(const Logo& logo, RotationTables& rt) {
    load_trig(rt, logo.logo_angle.a, logo.logo_angle.b, logo.logo_angle.c);
    build_rotation(rt, logo.logo_zoom);
    build_axis_tables(rt);
}

void project_logo(Logo& logo, const RotationTables& rt, uint16_t slot) {
    TrailSlot& points = logo.trail.slots[slot_at(slot)];
    for (int i = 0; i < kLogoVertices; ++i) {
        const VertexPosition v = project_vertex(rt, kLogoModel.vertices[i]);
        // The subtraction wraps modulo 65,536 when the row is smaller than logo_rise: row 10
        // raised by 80 is stored as 65466.
        points[i] = {static_cast<uint16_t>(v.row - logo.logo_rise), v.column};
    }
}

void draw_edge_group(const Logo& logo, const Buffers& buffers, LogoGroup group, uint16_t slot) {
    const TrailSlot& points = logo.trail.slots[slot_at(slot)];
    const std::span<const LogoEdge> edges = group == LogoGroup::kGroup1
                                                ? std::span<const LogoEdge>(kLogoModel.group1)
                                                : std::span<const LogoEdge>(kLogoModel.group2);
    for (const LogoEdge& e : edges) {
        const TrailPoint& p = points[e.from - 1];
        const TrailPoint& q = points[e.to - 1];
        draw_line(buffers, logo.line_colour, p.row, p.column, q.row, q.column);
    }
}

void logo_draw(Logo& logo, RotationTables& rt, const Buffers& buffers) {
    logo_setup_rotation(logo, rt);

    const uint16_t t = slot_at(logo.trail_slot);
    // The erase has to come before project_logo, while slot t still holds the points its lines
    // were drawn from.
    logo.line_colour = kRestoreColour;
    draw_edge_group(logo, buffers, LogoGroup::kGroup1, t);
    draw_edge_group(logo, buffers, LogoGroup::kGroup2, t);

    project_logo(logo, rt, t);

    // Pass k draws the image of age 4 - k; slot t is the newest.
    if (logo.trail_mode == kTrailSingleRamp) {
        for (int k = 0; k < kTrailSlots; ++k) {
            // With t = 3 the slots run 4, 0, 1, 2, 3, so the newest image is painted last and
            // brightest.
            const uint16_t slot = slot_at(t + 1u + k);
            logo.line_colour = ascending_colour(k);
            draw_edge_group(logo, buffers, LogoGroup::kGroup1, slot);
            draw_edge_group(logo, buffers, LogoGroup::kGroup2, slot);
        }
    } else {
        // One group is drawn newest-on-top, the other oldest-on-top; they
        // trade roles as the spin passes the half turn.
        const bool first_half = logo.logo_angle.b < 128;
        const LogoGroup ascending = first_half ? LogoGroup::kGroup1 : LogoGroup::kGroup2;
        const LogoGroup descending = first_half ? LogoGroup::kGroup2 : LogoGroup::kGroup1;
        for (int k = 0; k < kTrailSlots; ++k) {
            logo.line_colour = ascending_colour(k);
            draw_edge_group(logo, buffers, ascending, slot_at(t + 1u + k));
            logo.line_colour = descending_colour(k);
            // Counts back from the newest: t = 3 gives slots 3, 2, 1, 0, 4. The oldest image ends
            // on top, yet newer ones are still the brighter.
            draw_edge_group(logo, buffers, descending, slot_at(t + kTrailSlots - k));
        }
    }

    logo.trail_slot = slot_at(t + 1u);
}

}  // namespace korva
