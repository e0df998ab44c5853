/*
 * Turns the ball picture into a list of store instructions once, then draws by interpreting that
 * list, so zero pixels are left out and the screen shows through them. The block holds 16 variants
 * in equal slots, alike except that slot k has k added to each displacement. compile_sprite must
 * have filled the block before run_sprite reads it, and the program keeps only a view, so the
 * block's storage has to outlive it.
 */
#include "balls/sprite.h"

namespace korva {

namespace {

// Writes the same instruction into all 16 slots at write position `p`,
// the displacement of slot k being d + k.
struct SpriteEmitter {
    std::span<uint8_t> block;
    // Position within a slot, shared by all 16: they stay in step because each store has the same
    // length in every slot.
    std::size_t p = 0;

    // Low byte first, the order read16 expects: 0x1234 is stored as 34 12.
    void put16(std::size_t at, uint16_t value) {
        block[at] = static_cast<uint8_t>(value & 0xFF);
        block[at + 1] = static_cast<uint8_t>(value >> 8);
    }

    void emit_word_store(uint16_t d, uint16_t value) {
        for (int k = 0; k < kSpriteVariants; ++k) {
            const std::size_t at = kSpriteSlotBytes * static_cast<std::size_t>(k) + p;
            block[at] = kOpWordStore;
            block[at + 1] = kModRmDirect;
            put16(at + 2, static_cast<uint16_t>(d + k));
            put16(at + 4, value);
        }
        p += kWordStoreBytes;
    }

    void emit_byte_store(uint16_t d, uint8_t value) {
        for (int k = 0; k < kSpriteVariants; ++k) {
            const std::size_t at = kSpriteSlotBytes * static_cast<std::size_t>(k) + p;
            block[at] = kOpByteStore;
            block[at + 1] = kModRmDirect;
            put16(at + 2, static_cast<uint16_t>(d + k));
            block[at + 4] = value;
        }
        p += kByteStoreBytes;
    }

    void emit_end() {
        for (int k = 0; k < kSpriteVariants; ++k) {
            block[kSpriteSlotBytes * static_cast<std::size_t>(k) + p] = kOpEnd;
        }
    }
};

uint16_t read16(std::span<const uint8_t> bytes, std::size_t at) {
    return static_cast<uint16_t>(bytes[at] | (bytes[at + 1] << 8));
}

}  // namespace

void compile_sprite(SpriteProgram& program, std::span<uint8_t> block) {
    program.block = block;

    SpriteEmitter emitter{program.block};
    // Displacement of the current pixel pair from the sprite's top left corner, counted in screen
    // bytes.
    uint16_t d = 0;
    for (int r = 0; r < kSpriteRows; ++r) {
        for (int j = 0; j < kSpriteColumns / 2; ++j) {
            const uint8_t left = ball_sprite[r][2 * j];
            const uint8_t right = ball_sprite[r][2 * j + 1];
            if (left != 0 && right != 0) {
                // The left pixel goes into the low byte so that it lands at d and the right one at
                // d + 1: left 5 and right 9 give 0x0905.
                emitter.emit_word_store(d, static_cast<uint16_t>(left | (right << 8)));
            } else if (left != 0) {
                emitter.emit_byte_store(d, left);
            } else if (right != 0) {
                // The odd column's own displacement.
                emitter.emit_byte_store(static_cast<uint16_t>(d + 1), right);
            }
            // Moves on for an empty pair too, which emits nothing but still takes up two columns.
            d = static_cast<uint16_t>(d + 2);
        }
        // From the end of this row's 14 columns to the start of the next row.
        d = static_cast<uint16_t>(d + kScreenWidth - kSpriteColumns);
    }
    emitter.emit_end();
}

void run_sprite(const SpriteProgram& program, const Buffers& buffers, ScreenOffset offset) {
    const std::span<const uint8_t> block = program.block;
    // Splits the offset into a multiple of 16 and a remainder that picks the slot. Offset 1003
    // gives k = 11 and base 992; slot 11 stores at d + 11, so the pixel lands at 1003 + d.
    const unsigned k = offset & 15u;
    const auto base = static_cast<ScreenOffset>(offset - k);

    // Interprets the variant's instructions. Anything but the three
    // encodings, or an instruction that would run past the block, ends the run.
    std::size_t ip = kSpriteSlotBytes * k;
    while (ip < block.size()) {
        const uint8_t op = block[ip];
        if (op == kOpEnd) return;
        if (op == kOpWordStore && ip + kWordStoreBytes <= block.size() &&
            block[ip + 1] == kModRmDirect) {
            const uint16_t disp = read16(block, ip + 2);
            buffers.frame[offset_add(base, disp)] = block[ip + 4];
            buffers.frame[offset_add(base, disp + 1)] = block[ip + 5];
            ip += kWordStoreBytes;
        } else if (op == kOpByteStore && ip + kByteStoreBytes <= block.size() &&
                   block[ip + 1] == kModRmDirect) {
            const uint16_t disp = read16(block, ip + 2);
            buffers.frame[offset_add(base, disp)] = block[ip + 4];
            ip += kByteStoreBytes;
        } else {
            return;
        }
    }
}

}  // namespace korva
