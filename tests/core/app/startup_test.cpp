#include <gtest/gtest.h>

#include <memory>

#include "core/app/show.h"

namespace korva {
namespace {

// Runs the start-up and returns how it ended: -1 when it came through.
int start(Show& show) {
    return start_up(show) ? -1 : show.pc.exit_status;
}

TEST(StartUp, OutOfMemoryPrintsTheLineInTextModeWithStatus1) {
    // 64 KiB cannot hold the background block once the program's own memory
    // is taken; 70 KiB holds it but not the sprite block after it.
    for (const uint32_t kib : {0u, 64u, 70u}) {
        SCOPED_TRACE(kib);
        auto show = std::make_unique<Show>(kib);
        EXPECT_EQ(start(*show), 1);
        EXPECT_EQ(show->pc.console, "\n\rcan't allocate memory...\n\r");
        EXPECT_FALSE(show->pc.graphics_mode);
        EXPECT_TRUE(show->pc.exited);
    }
}

TEST(StartUp, LeavesTheBareBackdropInBothBuffers) {
    auto show = std::make_unique<Show>();
    ASSERT_EQ(start(*show), -1);
    EXPECT_TRUE(show->pc.graphics_mode);
    EXPECT_EQ(show->pc.now_ns, 0u);  // the start-up takes no emulated time
    const Buffers& b = show->buffers;
    EXPECT_EQ(b.frame[0], 159);
    EXPECT_EQ(b.frame[64 * 320], 0);
    EXPECT_EQ(b.frame[199 * 320 + 319], 159);
    for (int i = 0; i < 65536; ++i) ASSERT_EQ(b.background[i], b.frame[i]) << i;
    // The background block comes first after the program's own memory, the
    // sprite block right after it.
    EXPECT_EQ(show->background_paragraph, static_cast<int32_t>(kOwnParagraphs));
    EXPECT_EQ(show->sprite_paragraph, static_cast<int32_t>(kOwnParagraphs + 4096));
    EXPECT_EQ(show->sprite.block.size(), kSpriteBlockBytes);
    EXPECT_EQ(show->pc.next_free, kOwnParagraphs + 4096 + kSpriteParagraphs);
    // The palette is loaded, the gradient still black.
    EXPECT_EQ(show->pc.dac[63 * 3], 63);
    EXPECT_EQ(show->pc.dac[159 * 3], 0);
}

}  // namespace
}  // namespace korva
