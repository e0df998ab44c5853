// Up to 50 single-pixel stars flying outward from the middle of the screen,
// speeding up and brightening as they go. A star is erased by restoring its
// last pixel from the background and drawn into the FrameBuffer only.
#pragma once

#include <array>
#include <cstdint>

#include "core/screen/buffers.h"
#include "core/stars/random.h"

namespace korva {

inline constexpr int kMaxStars = 50;

// A star's area: rows 15 to 177 (y is 8.8 fixed point) and columns 0 to 319
// (x is 9.7 fixed point). A star is drawn only inside it.
inline constexpr uint16_t kStarTopY = 0x0F00;     // row 15
inline constexpr uint16_t kStarBottomY = 0xB200;  // row 178: leaves
inline constexpr uint16_t kStarRightX = 0xA000;   // column 320: leaves

struct Starfield {
    std::array<uint16_t, kMaxStars> y{};                // 8.8: the row is y >> 8
    std::array<uint16_t, kMaxStars> x{};                // 9.7: the column is x >> 7
    std::array<ScreenOffset, kMaxStars> last_offset{};  // the pixel drawn last
    std::array<uint16_t, kMaxStars> brightness{};       // colour min(63, 16 + (brightness >> 5))
    std::array<int16_t, kMaxStars> vx{};                // added to x on every move
    std::array<int16_t, kMaxStars> vy{};                // added to y on every move
    uint16_t active_stars = 1;                          // stars 0 .. active_stars - 1 move
    uint16_t star_grow_counter = 0;  // calls of stars_grow since its last growth step
};

// Places all 50 stars, taking the first 100 random values.
void stars_init(Starfield& field, RandomGenerator& rng);

// Places star i afresh near the centre, moving away from it. Draws nothing
// and keeps last_offset. An index outside 0..49 does nothing.
void star_spawn(Starfield& field, RandomGenerator& rng, int i);

// One move of star i: position, bounds, speed-up, brightening, restore of
// the old pixel and drawing of the new one. Returns true when the star has
// left its area (its old pixel restored, nothing drawn). An index outside
// 0..49 does nothing and returns false.
bool star_move(Starfield& field, const Buffers& buffers, int i);

// Puts the background back under star i's last pixel.
void star_restore(const Starfield& field, const Buffers& buffers, int i);

// Moves the active stars; one that leaves is born again at once.
void stars_step(Starfield& field, RandomGenerator& rng, const Buffers& buffers);

// Counts a pass; every tenth call takes one more star in. Returns true once
// every star is active (on the tenth call that finds all 50 in).
bool stars_grow(Starfield& field);

}  // namespace korva
