// The shaded ball sprite and its compiled form: 16 variants of a straight
// list of x86 real-mode store instructions, one variant per value of the low
// four bits of the target offset, which write exactly the sprite's non-zero
// pixels (two neighbours per 16-bit store where both are drawn).
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "core/pc/pc.h"
#include "core/screen/buffers.h"

namespace korva {

inline constexpr int kSpriteRows = 12;
inline constexpr int kSpriteColumns = 14;

// Colour indices, row by row from the top; 0 is transparent.
inline constexpr std::array<std::array<uint8_t, kSpriteColumns>, kSpriteRows> ball_sprite = {{
    {0, 0, 0, 65, 67, 68, 68, 67, 66, 65, 0, 0, 0, 0},
    {0, 0, 66, 69, 69, 69, 68, 68, 68, 67, 66, 0, 0, 0},
    {0, 66, 69, 70, 72, 70, 69, 68, 68, 68, 67, 66, 0, 0},
    {65, 68, 69, 72, 63, 72, 69, 69, 68, 68, 67, 66, 65, 0},
    {66, 68, 69, 70, 72, 70, 69, 69, 68, 67, 67, 66, 66, 0},
    {67, 68, 69, 69, 69, 69, 69, 68, 68, 67, 67, 65, 66, 0},
    {66, 67, 68, 68, 69, 68, 68, 68, 67, 67, 66, 65, 67, 0},
    {66, 67, 67, 68, 68, 68, 67, 67, 67, 66, 65, 66, 67, 0},
    {65, 66, 67, 67, 67, 67, 67, 66, 66, 65, 66, 68, 66, 0},
    {0, 66, 65, 66, 66, 66, 65, 65, 65, 66, 68, 66, 0, 0},
    {0, 0, 66, 65, 65, 65, 65, 66, 67, 68, 66, 0, 0, 0},
    {0, 0, 0, 65, 66, 67, 67, 67, 66, 65, 0, 0, 0, 0},
}};

// The ball's centre pixel within the sprite block.
inline constexpr int kSpriteCentreRow = 6;
inline constexpr int kSpriteCentreColumn = 7;

// Block layout: variant k starts at byte kSpriteSlotBytes * k.
inline constexpr uint16_t kSpriteParagraphs = 544;
inline constexpr std::size_t kSpriteBlockBytes = std::size_t{kSpriteParagraphs} * kParagraphBytes;
inline constexpr std::size_t kSpriteSlotBytes = 512;
inline constexpr int kSpriteVariants = 16;
inline constexpr std::size_t kSpriteVariantBytes = 421;  // 60 word stores, 12 byte stores, end

// Instruction encodings: mov word [disp16], imm16; mov byte [disp16], imm8; retf.
inline constexpr uint8_t kOpWordStore = 0xC7;
inline constexpr uint8_t kOpByteStore = 0xC6;
inline constexpr uint8_t kModRmDirect = 0x06;
inline constexpr uint8_t kOpEnd = 0xCB;
inline constexpr std::size_t kWordStoreBytes = 6;
inline constexpr std::size_t kByteStoreBytes = 5;

// Consecutive stores of one variant that fill consecutive bytes, taken
// together: `length` bytes of `values` from `first`, to displacement `disp`
// onwards (wrapping at 65,536 like the displacements themselves).
struct SpriteRun {
    uint16_t disp = 0;
    uint16_t length = 0;
    uint32_t first = 0;
};

// What the block's instructions do, decoded once: for each variant, its
// stores in execution order, merged into runs. Runs keep the order of the
// stores, so a later store to the same byte still wins.
struct SpritePlan {
    std::vector<SpriteRun> runs;
    std::vector<uint8_t> values;
    // Variant k is runs[variant_begin[k]] up to runs[variant_begin[k + 1]].
    std::array<uint32_t, kSpriteVariants + 1> variant_begin{};
    // How far variant k's runs reach past its base, largest disp + length;
    // more than 65,536 when a run itself wraps. A base whose sum with it is
    // at most 65,536 needs no wrap anywhere.
    std::array<uint32_t, kSpriteVariants> variant_reach{};
};

// The compiled sprite: the bytes of its 544-paragraph block, and the plan
// decoded from them. A copy keeps its own plan; the block is memory of the
// show that owns it, which rebinds `block` to its own copy of that memory.
// The plan is made from the bytes when the program is made: bytes written
// into the block later take effect only through a new SpriteProgram.
struct SpriteProgram {
    SpriteProgram() = default;
    explicit SpriteProgram(std::span<uint8_t> program_block);

    std::span<uint8_t> block;
    SpritePlan plan;
};

// Decodes every variant of `block`: from its slot on, the three encodings
// until the end instruction; anything else, or an instruction that would
// run past the block, ends the variant there.
SpritePlan decode_sprite(std::span<const uint8_t> block);

// Fills all 16 variants into `block` (kSpriteBlockBytes, handed out by the
// start-up) and keeps it as the program.
void compile_sprite(SpriteProgram& program, std::span<uint8_t> block);

// Draws the sprite with its top-left pixel at `offset` as variant offset & 15
// of the block does, relative to offset rounded down to 16.
// Every target wraps within the 65,536-byte FrameBuffer.
void run_sprite(const SpriteProgram& program, const Buffers& buffers, ScreenOffset offset);

}  // namespace korva
