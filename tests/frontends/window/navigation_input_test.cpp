// The window's ways through the show, from its events: F7 and F8 held and
// let go, the pointer on the seek bar, and what the title says of speed and
// winding. Every landing is the frame of a straight run.
#include <gtest/gtest.h>

#include <string>

#include "frontends/window/player.h"
#include "sdl_events.h"
#include "support/straight_run.h"

namespace korva {
namespace {

using testing::checksum_of;
using testing::key_down;
using testing::straight_run;
using testing::text_input;

constexpr int64_t kSecond = 1'000'000'000;

void play_to(PlayerState& p, uint64_t n) {
    while (timeline_frame(p.timeline) < n) {
        ASSERT_EQ(play_frame(p.timeline).kind, StepKind::kFrame);
    }
}

SDL_Event key_up(SDL_Scancode sc) {
    SDL_Event e = key_down(sc);
    e.type = SDL_KEYUP;
    return e;
}

TEST(WindowNavigation, F8HeldWindsFromItsTapAndItsReleaseEndsIt) {
    PlayerState p = make_player(TimelineSettings{});
    const auto ref = straight_run({}, 3500);
    InputState in;
    play_to(p, 100);
    const int64_t t0 = 10 * kSecond;
    // Down: the tap's seek; its repeats while held do nothing more.
    apply_input(p, translate_event(in, key_down(SDL_SCANCODE_F8)), t0);
    EXPECT_EQ(timeline_frame(p.timeline), 100 + kSeekFrames);
    EXPECT_TRUE(position_held(p));
    apply_input(p, translate_event(in, key_down(SDL_SCANCODE_F8, 0, true)), t0 + kSecond);
    EXPECT_EQ(timeline_frame(p.timeline), 100 + kSeekFrames);
    // The window lands on what is due while it is held...
    wind(p, t0 + kSecond);
    EXPECT_EQ(timeline_frame(p.timeline), 100 + kSeekFrames + wound_frames(kSecond));
    // ... and the release lands on where two seconds of holding go.
    const PlayerUpdate u =
        apply_input(p, translate_event(in, key_up(SDL_SCANCODE_F8)), t0 + 2 * kSecond);
    EXPECT_TRUE(u.resync);
    EXPECT_FALSE(position_held(p));
    const uint64_t far = timeline_frame(p.timeline);
    EXPECT_EQ(far, 100 + kSeekFrames + wound_frames(2 * kSecond));
    EXPECT_GE(far - 100, 1500u);
    EXPECT_EQ(checksum_of(*p.timeline.show), ref.checksums.at(far));

    // F7 as long: back as far; the keyboard going elsewhere lets go too.
    apply_input(p, translate_event(in, key_down(SDL_SCANCODE_F7)), t0);
    apply_input(p, translate_event(in, testing::window_event(SDL_WINDOWEVENT_FOCUS_LOST)),
                t0 + 2 * kSecond);
    EXPECT_FALSE(position_held(p));
    EXPECT_LE(timeline_frame(p.timeline), far - 1500);
    EXPECT_EQ(checksum_of(*p.timeline.show), ref.checksums.at(timeline_frame(p.timeline)));

    // A tap (down and up at once) is the ten seconds alone.
    const uint64_t before = timeline_frame(p.timeline);
    apply_input(p, translate_event(in, key_down(SDL_SCANCODE_F8)), t0);
    apply_input(p, translate_event(in, key_up(SDL_SCANCODE_F8)), t0 + kSecond / 10);
    EXPECT_EQ(timeline_frame(p.timeline), before + kSeekFrames);

    // A gamepad's trigger seeks as the tap does and winds nothing: it sends
    // no key's release that would end it.
    for (const auto& [axis, by] :
         {std::pair{SDL_CONTROLLER_AXIS_TRIGGERRIGHT, int64_t{kSeekFrames}},
          std::pair{SDL_CONTROLLER_AXIS_TRIGGERLEFT, -int64_t{kSeekFrames}}}) {
        const uint64_t from = timeline_frame(p.timeline);
        apply_input(p, translate_event(in, testing::pad_axis(axis, 30000)), t0);
        EXPECT_EQ(int64_t(timeline_frame(p.timeline)), int64_t(from) + by);
        EXPECT_FALSE(position_held(p)) << "a trigger winds";
        apply_input(p, translate_event(in, testing::pad_axis(axis, 0)), t0);
    }
    EXPECT_TRUE(key_log(p.timeline).empty());
}

TEST(WindowNavigation, ThePointerOnTheSeekBarSeeksExactlyAndElsewhereNot) {
    PlayerState p = make_player(TimelineSettings{});
    const auto ref = straight_run({}, 2500);
    play_to(p, 2000);
    const PictureRect picture{0, 0, 1280, 960};
    const SeekBarGeometry g = seek_bar_geometry(picture);
    PointerState pointer;
    const int64_t now = 5 * kSecond;
    const auto at = [](PointerEvent what, int x, int y) {
        InputAction a;
        a.pointer = what;
        a.x = x;
        a.y = y;
        return a;
    };
    const int bar_y = g.band.y + g.band.h / 2;
    // A press above the bar, or with the bar hidden, seeks nothing.
    EXPECT_FALSE(
        apply_pointer(p, pointer, at(PointerEvent::kPress, 600, g.band.y - 1), g, true, now)
            .landed);
    EXPECT_FALSE(
        apply_pointer(p, pointer, at(PointerEvent::kPress, 600, bar_y), g, false, now).landed);
    apply_pointer(p, pointer, at(PointerEvent::kRelease, 600, bar_y), g, true, now);
    EXPECT_EQ(timeline_frame(p.timeline), 2000u);
    EXPECT_EQ(pointer.moved_ns, now);

    // Pressed on the track, dragged along it and off its end, let go.
    const SeekBar bar = seek_bar(p);
    for (const int x :
         {g.track.x + g.track.w / 3, g.track.x + g.track.w / 2, g.track.x + 7, g.track.x - 40}) {
        const PointerEvent what =
            x == g.track.x + g.track.w / 3 ? PointerEvent::kPress : PointerEvent::kMove;
        // Once held, the pointer may leave the band: the drag goes on.
        apply_pointer(p, pointer, at(what, x, what == PointerEvent::kPress ? bar_y : bar_y - 300),
                      g, true, now);
        const uint64_t want = seek_bar_target(bar, x - g.track.x, g.track.w);
        EXPECT_EQ(timeline_frame(p.timeline), want) << x;
        EXPECT_EQ(checksum_of(*p.timeline.show), ref.checksums.at(want));
        EXPECT_TRUE(position_held(p));
    }
    EXPECT_EQ(timeline_frame(p.timeline), 1u);  // off the left end: frame 1
    EXPECT_TRUE(apply_pointer(p, pointer, at(PointerEvent::kRelease, 0, 0), g, true, now).resync);
    EXPECT_FALSE(position_held(p));
    // Moving without the button seeks nothing.
    apply_pointer(p, pointer, at(PointerEvent::kMove, g.track.x + 500, bar_y), g, true, now);
    EXPECT_EQ(timeline_frame(p.timeline), 1u);
    EXPECT_TRUE(key_log(p.timeline).empty());
}

TEST(WindowNavigation, TheTitleSaysTheSpeedAndWinding) {
    PlayerState p = make_player(TimelineSettings{});
    InputState in;
    play_to(p, 50);
    EXPECT_EQ(player_title(p, "T", false), "T");
    apply_input(p, translate_event(in, text_input("]")));
    apply_input(p, translate_event(in, text_input("]")));
    EXPECT_EQ(p.speed, 2);
    EXPECT_EQ(player_title(p, "T", false), "T - SPEED 4\u00d7");
    apply_input(p, translate_event(in, text_input("\\")));
    apply_input(p, translate_event(in, text_input("[")));
    EXPECT_EQ(player_title(p, "T", false), "T - SPEED 1/2\u00d7");
    apply_input(p, translate_event(in, key_down(SDL_SCANCODE_F8)), 0);
    EXPECT_EQ(player_title(p, "T", false, kSecond / 10),
              "T - SPEED 1/2\u00d7 - FORWARD - FRAME 751 - 0:10.71");
    EXPECT_EQ(
        player_title(p, "T", false, kSecond + 1).find("T - SPEED 1/2\u00d7 - FORWARD 8\u00d7"), 0u);
    EXPECT_TRUE(key_log(p.timeline).empty()) << "no speed key entered the show";
}

}  // namespace
}  // namespace korva
