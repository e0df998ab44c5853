/*
 * Turns the ball picture into x86 store instructions, decodes those bytes into copy runs, and
 * draws by copying the runs. compile_sprite walks the picture once while SpriteEmitter writes each
 * instruction into all 16 slots. Building the SpriteProgram then has decode_sprite read the bytes
 * back through decode_variant and RunBuilder into a SpritePlan. run_sprite works from that plan
 * alone and never reads the instruction bytes, so the plan has to be rebuilt before changed bytes
 * show on screen.
 */
#include "core/balls/sprite.h"

#include <algorithm>
#include <cstring>

namespace korva {

namespace {

// Writes the same instruction into all 16 slots at write position `p`,
// the displacement of slot k being d + k.
struct SpriteEmitter {
    std::span<uint8_t> block;
    // Offset within a slot, the same for all 16, since each variant gets instructions of equal
    // length in the same order.
    std::size_t p = 0;

    // Low byte first, the order in which x86 stores a word and read16 reads it back.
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

    // Leaves p alone, so this must come last. With 60 word and 12 byte stores it lands at 60 * 6 +
    // 12 * 5 = 420, inside the 512-byte slot.
    void emit_end() {
        for (int k = 0; k < kSpriteVariants; ++k) {
            block[kSpriteSlotBytes * static_cast<std::size_t>(k) + p] = kOpEnd;
        }
    }
};

uint16_t read16(std::span<const uint8_t> bytes, std::size_t at) {
    return static_cast<uint16_t>(bytes[at] | (bytes[at + 1] << 8));
}

// Collects the stores of one variant into the plan's runs.
struct RunBuilder {
    SpritePlan& plan;
    // Keeps a variant's first store from being merged into the previous variant's last run, even
    // when their displacements happen to adjoin.
    std::size_t variant_first;  // the variant's first run

    void store(uint16_t disp, uint8_t value) {
        if (plan.runs.size() > variant_first) {
            SpriteRun& last = plan.runs.back();
            // The length test stops the 16-bit count from wrapping to 0. The sum is cut to 16
            // bits, so a run may go on from displacement 65535 to 0.
            if (last.length < UINT16_MAX &&
                static_cast<uint16_t>(last.disp + last.length) == disp) {
                ++last.length;
                plan.values.push_back(value);
                return;
            }
        }
        // The run must be added before its value, because `first` is the index that value is about
        // to take.
        plan.runs.push_back({disp, 1, static_cast<uint32_t>(plan.values.size())});
        plan.values.push_back(value);
    }
};

// Bounded by the block, not by the slot: without an end instruction, decoding carries on into the
// bytes of the next slot.
void decode_variant(std::span<const uint8_t> block, std::size_t ip, RunBuilder& out) {
    while (ip < block.size()) {
        const uint8_t op = block[ip];
        if (op == kOpEnd) return;
        if (op == kOpWordStore && ip + kWordStoreBytes <= block.size() &&
            block[ip + 1] == kModRmDirect) {
            const uint16_t disp = read16(block, ip + 2);
            // The immediate's low byte goes to the lower address, so it is stored first and the
            // two bytes join one run.
            out.store(disp, block[ip + 4]);
            out.store(static_cast<uint16_t>(disp + 1), block[ip + 5]);
            ip += kWordStoreBytes;
        } else if (op == kOpByteStore && ip + kByteStoreBytes <= block.size() &&
                   block[ip + 1] == kModRmDirect) {
            out.store(read16(block, ip + 2), block[ip + 4]);
            ip += kByteStoreBytes;
        } else {
            return;
        }
    }
}

template <typename T>
[[gnu::always_inline]] inline void copy_pair(uint8_t* to, const uint8_t* from, std::size_t n) {
    T head;
    T tail;
    std::memcpy(&head, from, sizeof(T));
    std::memcpy(&tail, from + n - sizeof(T), sizeof(T));
    std::memcpy(to, &head, sizeof(T));
    std::memcpy(to + n - sizeof(T), &tail, sizeof(T));
}

// Copies n bytes between buffers that do not overlap. The sprite's runs are
// a row's width or less: those take two overlapping loads and stores of one
// width, without a call.
[[gnu::always_inline]] inline void copy_bytes(uint8_t* to, const uint8_t* from, std::size_t n) {
    if (n > 16) {
        std::memcpy(to, from, n);
    } else if (n >= 8) {
        copy_pair<uint64_t>(to, from, n);
    } else if (n >= 4) {
        copy_pair<uint32_t>(to, from, n);
    } else if (n >= 2) {
        copy_pair<uint16_t>(to, from, n);
    } else if (n == 1) {
        *to = *from;
    }
}

}  // namespace

SpritePlan decode_sprite(std::span<const uint8_t> block) {
    SpritePlan plan;
    for (int k = 0; k < kSpriteVariants; ++k) {
        plan.variant_begin[k] = static_cast<uint32_t>(plan.runs.size());
        RunBuilder out{plan, plan.runs.size()};
        decode_variant(block, kSpriteSlotBytes * static_cast<std::size_t>(k), out);
        // Kept in 32 bits so that a wrapping run shows: displacement 65530 with length 10 gives
        // 65540, which sends run_sprite down its wrapping path.
        uint32_t reach = 0;
        for (std::size_t i = out.variant_first; i < plan.runs.size(); ++i) {
            reach = std::max(reach, uint32_t{plan.runs[i].disp} + plan.runs[i].length);
        }
        plan.variant_reach[k] = reach;
    }
    // Closing entry, which lets run_sprite find the end of variant 15 like that of the others.
    plan.variant_begin[kSpriteVariants] = static_cast<uint32_t>(plan.runs.size());
    return plan;
}

SpriteProgram::SpriteProgram(std::span<uint8_t> program_block)
    : block(program_block), plan(decode_sprite(program_block)) {}

void compile_sprite(SpriteProgram& program, std::span<uint8_t> block) {
    SpriteEmitter emitter{block};
    uint16_t d = 0;
    for (int r = 0; r < kSpriteRows; ++r) {
        for (int j = 0; j < kSpriteColumns / 2; ++j) {
            const uint8_t left = ball_sprite[r][2 * j];
            const uint8_t right = ball_sprite[r][2 * j + 1];
            if (left != 0 && right != 0) {
                // The left pixel is the low byte, so it lands at d and the right one at d + 1.
                emitter.emit_word_store(d, static_cast<uint16_t>(left | (right << 8)));
            } else if (left != 0) {
                emitter.emit_byte_store(d, left);
            } else if (right != 0) {
                // The odd column's own displacement.
                emitter.emit_byte_store(static_cast<uint16_t>(d + 1), right);
            }
            d = static_cast<uint16_t>(d + 2);
        }
        // From the end of this row's 14 columns to the start of the next row.
        d = static_cast<uint16_t>(d + kScreenWidth - kSpriteColumns);
    }
    emitter.emit_end();
    // Must follow the last emitted byte, as the constructor decodes the block at once.
    program = SpriteProgram(block);
}

void run_sprite(const SpriteProgram& program, const Buffers& buffers, ScreenOffset offset) {
    const SpritePlan& plan = program.plan;
    uint8_t* const frame = buffers.frame;  // read once: stores may not change it
    // For offset 1000, k is 8 and base 992; the top row's first drawn pixel, column 3, has
    // displacement 11 in variant 8 and lands at 1003.
    const unsigned k = offset & 15u;
    const auto base = static_cast<ScreenOffset>(offset - k);
    const uint8_t* values = plan.values.data();
    const SpriteRun* run = plan.runs.data() + plan.variant_begin[k];
    const SpriteRun* const end = plan.runs.data() + plan.variant_begin[k + 1];
    if (base + plan.variant_reach[k] <= 65536u) {
        // Nothing wraps: every run lands whole at base + disp.
        uint8_t* const to = frame + base;
        for (; run != end; ++run) copy_bytes(to + run->disp, values + run->first, run->length);
        return;
    }
    for (; run != end; ++run) {
        const ScreenOffset at = offset_add(base, run->disp);
        // A 13-byte run at 65530 has room for 6 bytes; the other 7 go to the start of the frame.
        const std::size_t room = std::size_t{65536} - at;
        if (run->length <= room) {
            copy_bytes(frame + at, values + run->first, run->length);
        } else {
            // The run wraps at the end of the plane.
            copy_bytes(frame + at, values + run->first, room);
            copy_bytes(frame, values + run->first + room, run->length - room);
        }
    }
}

}  // namespace korva
