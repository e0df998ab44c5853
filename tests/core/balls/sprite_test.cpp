#include "core/balls/sprite.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <vector>

#include "core/app/exits.h"

namespace korva {
namespace {

// One instruction as decoded from the block.
struct Store {
    bool word;
    uint16_t disp;
    uint16_t value;
};

// Decodes one variant strictly: only the three encodings, ending in CB.
// Returns the stores and the position of the end byte within the slot.
std::vector<Store> decode_variant(std::span<const uint8_t> block, int k, std::size_t& end_at) {
    std::vector<Store> stores;
    const std::size_t slot = kSpriteSlotBytes * static_cast<std::size_t>(k);
    std::size_t p = 0;
    while (p < kSpriteSlotBytes) {
        const uint8_t* b = &block[slot + p];
        if (b[0] == 0xCB) {
            end_at = p;
            return stores;
        }
        EXPECT_EQ(b[1], 0x06) << "variant " << k << " at " << p;
        const auto disp = static_cast<uint16_t>(b[2] | (b[3] << 8));
        if (b[0] == 0xC7) {
            stores.push_back({true, disp, static_cast<uint16_t>(b[4] | (b[5] << 8))});
            p += 6;
        } else if (b[0] == 0xC6) {
            stores.push_back({false, disp, b[4]});
            p += 5;
        } else {
            ADD_FAILURE() << "unknown opcode in variant " << k << " at " << p;
            break;
        }
    }
    end_at = kSpriteSlotBytes;
    return stores;
}

// The sprite placed straight from its table: what every run must produce.
void place_reference(std::vector<uint8_t>& frame, ScreenOffset offset) {
    for (int r = 0; r < kSpriteRows; ++r) {
        for (int c = 0; c < kSpriteColumns; ++c) {
            const uint8_t colour = ball_sprite[r][c];
            if (colour != 0) frame[offset_add(offset, r * 320 + c)] = colour;
        }
    }
}

std::vector<uint8_t> patterned_plane() {
    std::vector<uint8_t> plane(65536);
    for (std::size_t i = 0; i < plane.size(); ++i)
        plane[i] = static_cast<uint8_t>(i * 7 + (i >> 8));
    return plane;
}

class SpriteTest : public ::testing::Test {
  protected:
    void SetUp() override { compile_sprite(program, block); }

    std::vector<uint8_t> block = std::vector<uint8_t>(kSpriteBlockBytes, 0);
    SpriteProgram program;
    std::vector<uint8_t> frame = std::vector<uint8_t>(65536, 0);
    std::vector<uint8_t> background = std::vector<uint8_t>(65536, 0xEE);
    Buffers buffers{frame.data(), background.data()};
};

TEST_F(SpriteTest, KnownBytesOfVariants) {
    const std::vector<uint8_t> v0_start = {
        0xC6, 0x06, 0x03, 0x00, 0x41, 0xC7, 0x06, 0x04, 0x00, 0x43, 0x44, 0xC7, 0x06, 0x06, 0x00,
        0x44, 0x43, 0xC7, 0x06, 0x08, 0x00, 0x42, 0x41, 0xC7, 0x06, 0x42, 0x01, 0x42, 0x45};
    const std::vector<uint8_t> v0_end = {0xC7, 0x06, 0xC8, 0x0D, 0x42, 0x41, 0xCB};
    const std::vector<uint8_t> v1_start = {0xC6, 0x06, 0x04, 0x00, 0x41, 0xC7,
                                           0x06, 0x05, 0x00, 0x43, 0x44};
    const std::vector<uint8_t> v15_start = {0xC6, 0x06, 0x12, 0x00, 0x41};
    const auto bytes_at = [&](std::size_t at, std::size_t n) {
        return std::vector<uint8_t>(program.block.begin() + at, program.block.begin() + at + n);
    };
    EXPECT_EQ(bytes_at(0, v0_start.size()), v0_start);
    EXPECT_EQ(bytes_at(414, v0_end.size()), v0_end);
    EXPECT_EQ(bytes_at(512, v1_start.size()), v1_start);
    EXPECT_EQ(bytes_at(512 * 15, v15_start.size()), v15_start);
    for (int k = 0; k < 16; ++k) EXPECT_EQ(program.block[512 * k + 420], 0xCB) << "variant " << k;
}

TEST_F(SpriteTest, EveryVariantHasTheSameStoresWithDisplacementsShiftedByK) {
    std::size_t end0 = 0;
    const std::vector<Store> v0 = decode_variant(program.block, 0, end0);
    EXPECT_EQ(end0, 420u);
    ASSERT_EQ(v0.size(), 72u);
    EXPECT_EQ(std::count_if(v0.begin(), v0.end(), [](const Store& s) { return s.word; }), 60);

    // Per row: word stores, and the one byte store's column and value.
    const int words_per_row[12] = {3, 4, 5, 6, 6, 6, 6, 6, 6, 5, 4, 3};
    const int byte_column[12] = {3, 10, 1, 12, 12, 12, 12, 12, 12, 1, 10, 3};
    const int byte_value[12] = {65, 66, 66, 65, 66, 66, 67, 67, 66, 66, 66, 65};
    int words[12] = {};
    int bytes[12] = {};
    uint16_t previous = 0;
    for (std::size_t i = 0; i < v0.size(); ++i) {
        const Store& s = v0[i];
        if (i > 0) {
            EXPECT_GT(s.disp, previous) << "stores in scan order";
        }
        previous = s.disp;
        const int r = s.disp / 320;
        const int c = s.disp % 320;
        ASSERT_LT(r, 12);
        ASSERT_LT(c + (s.word ? 1 : 0), 14);
        if (s.word) {
            ++words[r];
            EXPECT_EQ(c % 2, 0) << "word stores cover a fixed column pair";
            EXPECT_EQ(s.value, ball_sprite[r][c] | (ball_sprite[r][c + 1] << 8));
        } else {
            ++bytes[r];
            EXPECT_EQ(c, byte_column[r]) << "row " << r;
            EXPECT_EQ(s.value, byte_value[r]) << "row " << r;
            EXPECT_EQ(s.value, ball_sprite[r][c]);
        }
    }
    for (int r = 0; r < 12; ++r) {
        EXPECT_EQ(words[r], words_per_row[r]) << "row " << r;
        EXPECT_EQ(bytes[r], 1) << "row " << r;
    }

    for (int k = 1; k < 16; ++k) {
        std::size_t end = 0;
        const std::vector<Store> vk = decode_variant(program.block, k, end);
        EXPECT_EQ(end, 420u) << "variant " << k;
        ASSERT_EQ(vk.size(), v0.size()) << "variant " << k;
        for (std::size_t i = 0; i < vk.size(); ++i) {
            EXPECT_EQ(vk[i].word, v0[i].word);
            EXPECT_EQ(vk[i].value, v0[i].value);
            EXPECT_EQ(vk[i].disp, v0[i].disp + k) << "variant " << k << " store " << i;
        }
    }
}

TEST_F(SpriteTest, RunAtZeroDrawsExactlyTheNonZeroPixels) {
    run_sprite(program, buffers, 0);
    std::vector<uint8_t> expected(65536, 0);
    place_reference(expected, 0);
    EXPECT_EQ(frame, expected);
    EXPECT_EQ(std::count_if(frame.begin(), frame.end(), [](uint8_t b) { return b != 0; }), 132);
    EXPECT_TRUE(
        std::all_of(background.begin(), background.end(), [](uint8_t b) { return b == 0xEE; }));
}

TEST_F(SpriteTest, ScreenCentreRunsVariantNineFromItsBase) {
    // A ball at the screen centre: top-left at row 94, column 153.
    run_sprite(program, buffers, 30233);
    EXPECT_EQ(frame[30236], 65);  // row 0, column 3
    EXPECT_EQ(frame[30233], 0);   // transparent corner untouched
    EXPECT_EQ(frame[30233 + 6 * 320 + 7], ball_sprite[6][7]);
}

TEST_F(SpriteTest, EveryLowNibbleGivesTheSamePicture) {
    // Positions across the range ball blocks occupy (rows 22..177, columns
    // 81..238), over a patterned frame so a stray or transparent store shows.
    const ScreenOffset bases[] = {22 * 320 + 80, 30224, 166 * 320 + 224, 0};
    for (const ScreenOffset base : bases) {
        for (unsigned k = 0; k < 16; ++k) {
            const auto offset = static_cast<ScreenOffset>(base + k);
            frame = patterned_plane();
            buffers.frame = frame.data();
            std::vector<uint8_t> expected = frame;
            place_reference(expected, offset);
            run_sprite(program, buffers, offset);
            EXPECT_EQ(frame, expected) << "offset " << offset;
        }
    }
}

TEST_F(SpriteTest, SecondBallShowsTheFirstThroughItsCorners) {
    run_sprite(program, buffers, 30233);
    run_sprite(program, buffers, 30233 + 5);
    std::vector<uint8_t> expected(65536, 0);
    place_reference(expected, 30233);
    place_reference(expected, 30233 + 5);
    EXPECT_EQ(frame, expected);
    EXPECT_EQ(frame[30233 + 3], 65);  // the first ball's row 0, column 3
}

TEST_F(SpriteTest, StoresPastTheLastOffsetWrapWithinTheBuffer) {
    for (const ScreenOffset offset :
         {ScreenOffset{65535}, ScreenOffset{64000}, ScreenOffset{65300}}) {
        std::vector<uint8_t> expected(65536, 0);
        std::fill(frame.begin(), frame.end(), 0);
        place_reference(expected, offset);
        run_sprite(program, buffers, offset);
        EXPECT_EQ(frame, expected) << "offset " << offset;
    }
}

TEST_F(SpriteTest, GuardUnknownOpcodeOrShortBlockEndsTheRun) {
    // A copy with its fourth instruction of variant 0 replaced: only the
    // three stores before it take effect.
    std::vector<uint8_t> copy(program.block.begin(), program.block.end());
    copy[17] = 0x90;
    SpriteProgram broken{copy};
    run_sprite(broken, buffers, 0);
    EXPECT_EQ(std::count_if(frame.begin(), frame.end(), [](uint8_t b) { return b != 0; }), 5);
    EXPECT_EQ(frame[3], 65);
    EXPECT_EQ(frame[7], 67);

    // A block that ends inside an instruction, and one without the variant's
    // slot at all: nothing is read past them (checked by the sanitizers).
    std::fill(frame.begin(), frame.end(), 0);
    std::vector<uint8_t> short_block(program.block.begin(), program.block.begin() + 8);
    run_sprite(SpriteProgram{short_block}, buffers, 0);
    EXPECT_EQ(frame[3], 65);
    EXPECT_EQ(std::count_if(frame.begin(), frame.end(), [](uint8_t b) { return b != 0; }), 1);
    run_sprite(SpriteProgram{short_block}, buffers, 5);
    run_sprite(SpriteProgram{}, buffers, 0);
    EXPECT_EQ(std::count_if(frame.begin(), frame.end(), [](uint8_t b) { return b != 0; }), 1);
}

// What the x86 instructions of a variant do, one store at a time: the
// oracle for the decoded plan.
void interpret_variant(std::span<const uint8_t> block, uint8_t* frame, ScreenOffset offset) {
    const unsigned k = offset & 15u;
    const auto base = static_cast<ScreenOffset>(offset - k);
    std::size_t ip = kSpriteSlotBytes * k;
    while (ip < block.size()) {
        const uint8_t op = block[ip];
        const bool word = op == 0xC7 && ip + 6 <= block.size();
        const bool byte = op == 0xC6 && ip + 5 <= block.size();
        if (!(word || byte) || block[ip + 1] != 0x06) return;
        const auto disp = static_cast<uint16_t>(block[ip + 2] | (block[ip + 3] << 8));
        frame[offset_add(base, disp)] = block[ip + 4];
        if (word) frame[offset_add(base, disp + 1)] = block[ip + 5];
        ip += word ? 6 : 5;
    }
}

// Writes instructions into a block, from a slot on.
struct Assembler {
    std::vector<uint8_t>& block;
    std::size_t at;
    Assembler& word(uint16_t disp, uint16_t value) {
        const uint8_t bytes[] = {0xC7,
                                 0x06,
                                 static_cast<uint8_t>(disp),
                                 static_cast<uint8_t>(disp >> 8),
                                 static_cast<uint8_t>(value),
                                 static_cast<uint8_t>(value >> 8)};
        return put(bytes);
    }
    Assembler& byte(uint16_t disp, uint8_t value) {
        const uint8_t bytes[] = {0xC6, 0x06, static_cast<uint8_t>(disp),
                                 static_cast<uint8_t>(disp >> 8), value};
        return put(bytes);
    }
    Assembler& raw(std::initializer_list<uint8_t> bytes) {
        for (uint8_t b : bytes) block.at(at++) = b;
        return *this;
    }
    Assembler& end() { return raw({0xCB}); }
    template <std::size_t N>
    Assembler& put(const uint8_t (&bytes)[N]) {
        for (uint8_t b : bytes) block.at(at++) = b;
        return *this;
    }
};

// Blocks whose stores the decoder must keep in order and whole: stores to
// the same byte, a word that wraps past displacement 65,535, runs longer
// than a row, a variant that runs on into the next slot, a foreign
// instruction, and a block that ends inside an instruction.
std::vector<std::vector<uint8_t>> crafted_blocks() {
    std::vector<std::vector<uint8_t>> blocks;
    auto fresh = [] { return std::vector<uint8_t>(kSpriteBlockBytes, 0xCB); };

    std::vector<uint8_t> b = fresh();
    Assembler{b, 0}.word(100, 0x0201).byte(101, 0x03).word(99, 0x0504).byte(100, 0x06).end();
    Assembler{b, 512}.word(0xFFFF, 0x0807).byte(1, 0x09).word(2, 0x0B0A).end();
    {
        Assembler a{b, 1024};  // 16, 17 and 40 bytes in a row
        for (int i = 0; i < 8; ++i) a.word(static_cast<uint16_t>(1000 + 2 * i), 0x1110);
        for (int i = 0; i < 8; ++i) a.word(static_cast<uint16_t>(2000 + 2 * i), 0x1312);
        a.byte(2016, 0x14);
        for (int i = 0; i < 20; ++i) a.word(static_cast<uint16_t>(65516 + 2 * i), 0x1615);
        a.end();
    }
    {
        Assembler a{b, 1536};  // no end in its slot: runs on through the next
        for (int i = 0; i < 85; ++i) a.byte(static_cast<uint16_t>(3 * i), 0x20);
        a.raw({0xC6, 0x06, 0x00, 0x10});  // cut off by the next slot's first store
        Assembler{b, 2048}.byte(7, 0x21).word(320, 0x2322).end();
    }
    Assembler{b, 2560}.word(5, 0x3130).raw({0xC7, 0x07, 0x00, 0x00, 0x32, 0x33}).word(9, 0x3534);
    Assembler{b, 3072}.byte(5, 0x40).raw({0x90}).byte(6, 0x41);
    blocks.push_back(b);

    // The compiled sprite cut inside an instruction of variant 15, and a
    // block without the later slots at all.
    std::vector<uint8_t> real = fresh();
    SpriteProgram program;
    compile_sprite(program, real);
    blocks.emplace_back(real.begin(), real.begin() + 512 * 15 + 40);
    blocks.emplace_back(real.begin(), real.begin() + 700);
    blocks.push_back(real);
    return blocks;
}

TEST(SpritePlan, DrawsWhatTheInstructionsStoreInTheirOrder) {
    std::vector<uint8_t> start(65536);
    for (std::size_t i = 0; i < start.size(); ++i)
        start[i] = static_cast<uint8_t>(i * 5 + (i >> 10));
    std::vector<uint8_t> background(65536, 0);
    int case_number = 0;
    for (std::vector<uint8_t>& block : crafted_blocks()) {
        const SpriteProgram program{block};
        // Bases inside the plane, and bases from which stores wrap past its end.
        for (const int base : {0, 30224, 62000, 65216, 65520}) {
            for (unsigned k = 0; k < 16; ++k) {
                const auto offset = static_cast<ScreenOffset>(base + k);
                std::vector<uint8_t> expected = start;
                interpret_variant(block, expected.data(), offset);
                std::vector<uint8_t> frame = start;
                run_sprite(program, Buffers{frame.data(), background.data()}, offset);
                ASSERT_EQ(frame, expected) << "block " << case_number << " offset " << offset;
            }
        }
        ++case_number;
    }
}

// Offsets around the last base from which no store wraps, for every variant
// of the compiled sprite.
TEST_F(SpriteTest, OffsetsAroundTheEndOfThePlaneWrapExactlyWhereTheyReachIt) {
    constexpr int kLastInside = 65536 - (11 * 320 + 14);
    for (int offset = kLastInside - 20; offset <= kLastInside + 20; ++offset) {
        frame = patterned_plane();
        buffers.frame = frame.data();
        std::vector<uint8_t> expected = frame;
        place_reference(expected, static_cast<ScreenOffset>(offset));
        run_sprite(program, buffers, static_cast<ScreenOffset>(offset));
        ASSERT_EQ(frame, expected) << "offset " << offset;
    }
}

TEST_F(SpriteTest, ACopyDrawsAfterTheOriginalAndItsBlockAreGone) {
    // A show's copy rebinds the block to its own memory; the plan is a value.
    SpriteProgram copy;
    {
        std::vector<uint8_t> own(kSpriteBlockBytes, 0);
        SpriteProgram original;
        compile_sprite(original, own);
        copy = original;
    }
    run_sprite(copy, buffers, 30233);
    std::vector<uint8_t> expected(65536, 0);
    place_reference(expected, 30233);
    EXPECT_EQ(frame, expected);
}

}  // namespace
}  // namespace korva
