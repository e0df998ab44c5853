#include "core/stars/starfield.h"

#include <algorithm>

namespace korva {

namespace {

bool valid_star(int i) {
    return i >= 0 && i < kMaxStars;
}

// The number of stars that stars_step moves, never more than there are.
int moving_stars(const Starfield& field) {
    return std::min<int>(field.active_stars, kMaxStars);
}

// A sixteenth of v, rounded to the nearest unit with halves rounded up, on
// 16-bit words as the rest of the star's arithmetic.
int16_t speed_up(int16_t v) {
    const auto rounded = static_cast<int16_t>(v + 8);
    return static_cast<int16_t>(v + (rounded >> 4));
}

uint16_t magnitude(int16_t v) {
    return static_cast<uint16_t>(v < 0 ? -int{v} : int{v});
}

}  // namespace

void stars_init(Starfield& field, RandomGenerator& rng) {
    for (int i = 0; i < kMaxStars; ++i) {
        field.last_offset[i] = 0;
        star_spawn(field, rng, i);
    }
}

void star_spawn(Starfield& field, RandomGenerator& rng, int i) {
    if (!valid_star(i)) return;

    // Column 128 + q (128..191), with a horizontal speed of twice the
    // distance from column 160, at least 16 units either way.
    const uint16_t r = random_next(rng);
    const int q = (r >> 7) & 63;
    field.x[i] = static_cast<uint16_t>(0x4000 + 128 * q);
    auto vx = static_cast<uint16_t>(2 * (q - 32));
    if (vx <= 16) vx = 16;
    if (vx >= 0xFFF0) vx = 0xFFF0;
    field.vx[i] = static_cast<int16_t>(vx);

    // Row 68 + p (68..131), with a vertical speed of its distance from row 100.
    const uint16_t r2 = random_next(rng);
    const int p = (r2 >> 8) & 63;
    field.y[i] = static_cast<uint16_t>(0x4400 + 256 * p);
    field.vy[i] = static_cast<int16_t>(p - 32);

    field.brightness[i] =
        static_cast<uint16_t>(2 * (magnitude(field.vx[i]) + magnitude(field.vy[i])));
}

bool star_move(Starfield& field, const Buffers& buffers, int i) {
    if (!valid_star(i)) return false;

    const auto y = static_cast<uint16_t>(field.y[i] + field.vy[i]);
    field.y[i] = y;
    if (y < kStarTopY || y >= kStarBottomY) {
        star_restore(field, buffers, i);
        return true;
    }
    // Moving left of column 0 wraps x to a large value and leaves here.
    const auto x = static_cast<uint16_t>(field.x[i] + field.vx[i]);
    field.x[i] = x;
    if (x >= kStarRightX) {
        star_restore(field, buffers, i);
        return true;
    }

    field.vx[i] = speed_up(field.vx[i]);
    field.vy[i] = speed_up(field.vy[i]);
    field.brightness[i] = static_cast<uint16_t>(field.brightness[i] + (field.brightness[i] >> 4));

    star_restore(field, buffers, i);
    const auto at = static_cast<ScreenOffset>((y >> 8) * kScreenWidth + (x >> 7));
    field.last_offset[i] = at;
    buffers.frame[at] = static_cast<uint8_t>(std::min(63, 16 + (field.brightness[i] >> 5)));
    return false;
}

void star_restore(const Starfield& field, const Buffers& buffers, int i) {
    if (!valid_star(i)) return;
    buffers.restore(field.last_offset[i]);
}

void stars_step(Starfield& field, RandomGenerator& rng, const Buffers& buffers) {
    const int count = moving_stars(field);
    for (int i = 0; i < count; ++i) {
        if (star_move(field, buffers, i)) star_spawn(field, rng, i);
    }
}

bool stars_grow(Starfield& field) {
    field.star_grow_counter = static_cast<uint16_t>(field.star_grow_counter + 1);
    if (field.star_grow_counter != 10) return false;
    field.star_grow_counter = 0;
    if (field.active_stars >= kMaxStars) return true;
    field.active_stars = static_cast<uint16_t>(field.active_stars + 1);
    return false;
}

}  // namespace korva
