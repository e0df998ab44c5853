// The core as frontends drive it: one frame per step, copies that step on
// alike, keys typed between steps, frames reached inside a busy-wait, exits.
#include "core/app/core.h"

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "player/checksum.h"
#include "player/keys.h"

namespace korva {
namespace {

uint32_t crc_of(const Show& show) {
    const FrameView f = current_frame(show);
    return frame_checksum(f.visible, f.dac);
}

// The checksums of frames first..last of a show stepped on from where it is.
std::vector<uint32_t> checksums_to(Show& show, uint64_t last,
                                   const std::map<uint64_t, std::string>& keys = {}) {
    std::vector<uint32_t> out;
    while (current_frame(show).number < last) {
        const Step step = step_frame(show);
        EXPECT_EQ(step.kind, StepKind::kFrame);
        if (step.kind != StepKind::kFrame) break;
        out.push_back(crc_of(show));
        if (auto it = keys.find(step.frame); it != keys.end()) {
            for (const char c : it->second) type_key(show, static_cast<uint8_t>(c));
        }
    }
    return out;
}

const std::map<uint64_t, std::string> kSteering = {
    {1700, "9*"}, {1800, "44+"}, {1900, "++"}, {2000, "/3"}, {2100, "*"}};

TEST(Core, StepsOneFrameAtATimeFromFrameOne) {
    auto show = std::make_unique<Show>();
    EXPECT_EQ(current_frame(*show).number, 0u);
    for (uint64_t n = 1; n <= 5; ++n) {
        const Step step = step_frame(*show);
        ASSERT_EQ(step.kind, StepKind::kFrame);
        EXPECT_EQ(step.frame, n);
        const FrameView f = current_frame(*show);
        EXPECT_EQ(f.number, n);
        EXPECT_EQ(f.time_ns, retrace_time(n));
        EXPECT_EQ(show->script.pass, n);  // pass n waits at frame n
    }
    EXPECT_EQ(run_to_frame(*show, 3).frame, 5u);  // no going back
    EXPECT_EQ(run_to_frame(*show, 400).frame, 400u);
    EXPECT_EQ(current_frame(*show).number, 400u);
}

TEST(Core, ACopyStepsOnToTheSameFramesAndSharesNothing) {
    auto original = std::make_unique<Show>();
    checksums_to(*original, 1750, kSteering);
    auto copy = std::make_unique<Show>(*original);
    EXPECT_EQ(crc_of(*copy), crc_of(*original));
    EXPECT_NE(copy->buffers.frame, original->buffers.frame);
    EXPECT_NE(copy->buffers.background, original->buffers.background);
    EXPECT_NE(copy->sprite.block.data(), original->sprite.block.data());

    const auto a = checksums_to(*original, 2600, kSteering);
    const auto b = checksums_to(*copy, 2600, kSteering);
    ASSERT_EQ(a.size(), 850u);
    EXPECT_EQ(a, b);

    // Stepping or typing into one leaves the other as it was.
    const uint32_t before = crc_of(*copy);
    type_key(*original, '*');
    checksums_to(*original, 2700);
    EXPECT_EQ(crc_of(*copy), before);
    EXPECT_EQ(key_room(*copy), kKeyBufferSize);

    // A copy assigned over another show, and a moved one, step on alike too.
    Show assigned(64);
    assigned = *copy;
    Show moved(std::move(*copy));
    EXPECT_EQ(checksums_to(assigned, 2700), checksums_to(moved, 2700));
}

TEST(Core, KeysTypedBetweenStepsEqualTheSameKeysGivenUpFront) {
    auto by_hand = std::make_unique<Show>();
    const auto typed = checksums_to(*by_hand, 2500, kSteering);

    auto scripted = std::make_unique<Show>();
    std::vector<TypedText> script;
    for (const auto& [frame, bytes] : kSteering) script.push_back({frame, bytes});
    KeyFeed feed = make_key_feed(script);
    std::vector<uint32_t> fed;
    for (uint64_t n = 1; n <= 2500; ++n) {
        ASSERT_EQ(step_frame(*scripted).kind, StepKind::kFrame);
        fed.push_back(crc_of(*scripted));
        feed_keys(feed, *scripted, n);
    }
    EXPECT_EQ(typed, fed);
    // And the keys did steer: without them the frames differ.
    auto idle = std::make_unique<Show>();
    EXPECT_NE(checksums_to(*idle, 2500), typed);
}

TEST(Core, AFrameReachedInsideABusyWaitIsHandedOutAsItWas) {
    // The show's chirp always ends before the next retrace. Move the clock
    // so that one starts 5 ms before a retrace: the frame reached inside it
    // must still come out, in order, with the picture and sound of that moment.
    auto show = std::make_unique<Show>();
    record_speaker(*show, true);
    // Pass 7 types the first character after its wait: stop there.
    run_to_frame(*show, 7);
    take_speaker_edges(*show);
    const uint64_t late = retrace_time(8) - 5'000'000;
    show->pc.now_ns = late;

    ASSERT_EQ(step_frame(*show).frame, 8u);  // reached inside the chirp
    FrameView f = current_frame(*show);
    EXPECT_EQ(f.number, 8u);
    EXPECT_EQ(f.time_ns, retrace_time(8));
    EXPECT_NE(f.visible, show->pc.vram.data());  // a kept copy
    // The character was drawn before the chirp began.
    const int cell = show->typewriter.typewriter_cursor - 7;
    bool ink = false;
    for (int r = 0; r < 5; ++r) {
        for (int c = 0; c < 7; ++c) ink = ink || f.visible[cell + r * 320 + c] == kTextColour;
    }
    EXPECT_TRUE(ink);
    auto edges = take_speaker_edges(*show);
    ASSERT_FALSE(edges.empty());
    EXPECT_EQ(edges.front().time_ns, late);
    EXPECT_TRUE(edges.back().time_ns <= retrace_time(8));
    const std::size_t before_frame = edges.size();

    ASSERT_EQ(step_frame(*show).frame, 9u);  // the next wait, after the chirp
    f = current_frame(*show);
    EXPECT_EQ(f.visible, show->pc.vram.data());
    edges = take_speaker_edges(*show);
    ASSERT_FALSE(edges.empty());
    EXPECT_GT(edges.front().time_ns, retrace_time(8));
    EXPECT_FALSE(edges.back().on);
    EXPECT_EQ(before_frame + edges.size(), 200u);  // the chirp's 100 periods, split at frame 8
    step_frame(*show);
    EXPECT_TRUE(show->pc.captured.empty());  // what was looked at is let go
}

TEST(Core, EachFrameSaysThePhaseWhoseWorkReachedIt) {
    auto show = std::make_unique<Show>();
    EXPECT_EQ(frame_phase(*show), ShowPhase::StartUp);
    ShowPhase last = ShowPhase::A;
    int begun = 1;
    for (uint64_t n = 1; n <= 1400; ++n) {
        ASSERT_EQ(step_frame(*show).frame, n);
        const ShowPhase p = frame_phase(*show);
        // The show stops right after a wait: the phase that waited.
        ASSERT_EQ(p, show->script.phase) << "frame " << n;
        ASSERT_GE(p, last) << "frame " << n;
        begun += p != last;
        last = p;
    }
    EXPECT_EQ(begun, 8);  // A to H, each once
    const Show copy = *show;
    EXPECT_EQ(frame_phase(copy), ShowPhase::H);

    // A frame reached inside a chirp is that phase's too, and the frame
    // after the chirp as well.
    auto typing = std::make_unique<Show>();
    run_to_frame(*typing, 7);
    typing->pc.now_ns = retrace_time(8) - 5'000'000;
    ASSERT_EQ(step_frame(*typing).frame, 8u);
    EXPECT_EQ(frame_phase(*typing), ShowPhase::A);
    ASSERT_EQ(step_frame(*typing).frame, 9u);
    EXPECT_EQ(frame_phase(*typing), ShowPhase::A);
}

TEST(Core, AnExitIsAResultAndStaysOne) {
    auto show = std::make_unique<Show>();
    run_to_frame(*show, 10);
    type_key(*show, 0x1B);
    const Step end = step_frame(*show);
    ASSERT_EQ(end.kind, StepKind::kExit);
    EXPECT_EQ(end.status, 0);
    EXPECT_EQ(end.console, "Have Fun - Korva!\n\r");
    EXPECT_FALSE(graphics_mode(*show));
    EXPECT_EQ(current_frame(*show).number, 10u);
    EXPECT_EQ(step_frame(*show).kind, StepKind::kExit);
    EXPECT_EQ(run_to_frame(*show, 20).kind, StepKind::kExit);

    auto small = std::make_unique<Show>(64);
    const Step oom = step_frame(*small);
    ASSERT_EQ(oom.kind, StepKind::kExit);
    EXPECT_EQ(oom.status, 1);
    EXPECT_EQ(oom.console, "\n\rcan't allocate memory...\n\r");
    EXPECT_EQ(current_frame(*small).number, 0u);
}

}  // namespace
}  // namespace korva
