// Runs the compiled sprite's variants as real 16-bit x86 code in a CPU
// emulator, the way a real-mode PC would (data segment at the paragraph of
// the target within the video window, far call into the variant), and checks
// that the interpreter draws the same bytes. Needs the unicorn library; the
// build defines KORVA_HAVE_UNICORN when it links it.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "core/balls/sprite.h"

#ifdef KORVA_HAVE_UNICORN
#include <unicorn/unicorn.h>
#endif

namespace korva {
namespace {

#ifdef KORVA_HAVE_UNICORN

constexpr uint64_t kVideoWindow = 0xA0000;
constexpr uint64_t kCodeAt = 0x1000;    // the block, reached with CS = 0
constexpr uint64_t kReturnAt = 0x0500;  // where the variant's far return lands
constexpr uint16_t kStackTop = 0x8000;

// Executes variant offset & 15 with DS = A000h + (offset >> 4) against a video
// window that starts as `frame`; returns the window's 64 KiB afterwards and
// whether anything past it (the next 64 KiB) was written.
std::vector<uint8_t> run_on_x86(const SpriteProgram& program, const std::vector<uint8_t>& frame,
                                ScreenOffset offset, bool& wrote_past_window) {
    uc_engine* uc = nullptr;
    EXPECT_EQ(uc_open(UC_ARCH_X86, UC_MODE_16, &uc), UC_ERR_OK);
    EXPECT_EQ(uc_mem_map(uc, 0, 0x10000, UC_PROT_ALL), UC_ERR_OK);
    EXPECT_EQ(uc_mem_map(uc, kVideoWindow, 0x20000, UC_PROT_ALL), UC_ERR_OK);
    EXPECT_EQ(uc_mem_write(uc, kCodeAt, program.block.data(), program.block.size()), UC_ERR_OK);
    EXPECT_EQ(uc_mem_write(uc, kVideoWindow, frame.data(), frame.size()), UC_ERR_OK);
    const std::vector<uint8_t> guard(0x10000, 0x5A);
    EXPECT_EQ(uc_mem_write(uc, kVideoWindow + 0x10000, guard.data(), guard.size()), UC_ERR_OK);

    // The far return address (IP, then CS) on the stack, and a HLT there.
    const uint8_t ret_frame[4] = {kReturnAt & 0xFF, kReturnAt >> 8, 0, 0};
    const uint8_t hlt = 0xF4;
    EXPECT_EQ(uc_mem_write(uc, kStackTop - 4, ret_frame, 4), UC_ERR_OK);
    EXPECT_EQ(uc_mem_write(uc, kReturnAt, &hlt, 1), UC_ERR_OK);

    int zero = 0;
    int sp = kStackTop - 4;
    int ds = 0xA000 + (offset >> 4);
    uc_reg_write(uc, UC_X86_REG_CS, &zero);
    uc_reg_write(uc, UC_X86_REG_SS, &zero);
    uc_reg_write(uc, UC_X86_REG_SP, &sp);
    uc_reg_write(uc, UC_X86_REG_DS, &ds);

    const uint64_t entry = kCodeAt + kSpriteSlotBytes * (offset & 15u);
    EXPECT_EQ(uc_emu_start(uc, entry, kReturnAt, 0, 200), UC_ERR_OK);
    int ip = 0;
    uc_reg_read(uc, UC_X86_REG_IP, &ip);
    EXPECT_EQ(ip, kReturnAt) << "the variant returned through its far return";

    std::vector<uint8_t> window(0x10000);
    std::vector<uint8_t> past(0x10000);
    EXPECT_EQ(uc_mem_read(uc, kVideoWindow, window.data(), window.size()), UC_ERR_OK);
    EXPECT_EQ(uc_mem_read(uc, kVideoWindow + 0x10000, past.data(), past.size()), UC_ERR_OK);
    wrote_past_window = past != guard;
    uc_close(uc);
    return window;
}

TEST(SpriteOnX86, EveryVariantMatchesTheInterpreter) {
    std::vector<uint8_t> block(kSpriteBlockBytes, 0);
    SpriteProgram program;
    compile_sprite(program, block);

    std::vector<uint8_t> start(65536);
    for (std::size_t i = 0; i < start.size(); ++i)
        start[i] = static_cast<uint8_t>(i * 13 + (i >> 9));

    // The extremes of the ball blocks, the screen centre and the last block that
    // fits below offset 65,536 (past it the two differ by design: the real
    // machine writes beyond the window, the interpreter wraps), at every low nibble.
    const ScreenOffset bases[] = {0, 22 * 320 + 80, 30224, 166 * 320 + 224, 61984};
    for (const ScreenOffset base : bases) {
        for (unsigned k = 0; k < 16; ++k) {
            const auto offset = static_cast<ScreenOffset>(base + k);
            bool wrote_past = true;
            const std::vector<uint8_t> x86 = run_on_x86(program, start, offset, wrote_past);

            std::vector<uint8_t> frame = start;
            std::vector<uint8_t> background(65536, 0);
            run_sprite(program, Buffers{frame.data(), background.data()}, offset);
            EXPECT_NE(x86, start) << "offset " << offset;
            EXPECT_EQ(x86, frame) << "offset " << offset;
            EXPECT_FALSE(wrote_past) << "offset " << offset;
        }
    }
}

#else

TEST(SpriteOnX86, EveryVariantMatchesTheInterpreter) {
    GTEST_SKIP() << "built without the unicorn CPU emulator";
}

#endif

}  // namespace
}  // namespace korva
