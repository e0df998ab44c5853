// The window's side of the player, without a display: what a translated
// event becomes (a player command, keys for the show, the window closing)
// and the title the window shows. What the commands do to the show is the
// timeline's and is tested there.
#include "frontends/window/player.h"

#include <gtest/gtest.h>

#include <cctype>
#include <cstring>
#include <string>
#include <vector>

#include "player/overlay.h"
#include "sdl_events.h"
#include "support/straight_run.h"

namespace korva {
namespace {

using testing::checksum_of;
using testing::key_down;
using testing::text_input;
using testing::window_event;

using P = PlayerCommand;

void play_to(PlayerState& p, uint64_t n) {
    while (timeline_frame(p.timeline) < n) {
        ASSERT_EQ(play_frame(p.timeline).kind, StepKind::kFrame);
    }
}

InputAction command_action(PlayerCommand c) {
    InputAction a;
    a.command = c;
    return a;
}

InputAction key_action(std::initializer_list<uint8_t> codes) {
    InputAction a;
    for (const uint8_t c : codes) a.key.bytes[a.key.count++] = c;
    return a;
}

InputAction text_action(const char* text) {
    InputAction a;
    a.text = text;
    return a;
}

bool same_update(const PlayerUpdate& a, const PlayerUpdate& b) {
    return a.landed == b.landed && a.resync == b.resync && a.redraw == b.redraw &&
           a.title == b.title && a.position == b.position && a.typed == b.typed;
}

// Each of the player's commands is the shared player's command, with its
// update; the window's own (full screen, captures, scaling) change nothing
// there. The window player and a twin driven directly stay in step.
TEST(Player, EachCommandIsTheSharedPlayersCommand) {
    PlayerState window = make_player(TimelineSettings{});
    PlayerState twin = make_player(TimelineSettings{});
    play_to(window, 1800);
    play_to(twin, 1800);
    const PlayerCommand commands[] = {
        P::kPause,      P::kStepForward, P::kStepForward, P::kStepBack,
        P::kSeekBack,   P::kSeekForward, P::kHelp,        P::kHelp,
        P::kFullscreen, P::kVideo,       P::kScreenshot,  P::kIntegerScale,
        P::kPause,      P::kSeekForward, P::kRestart,     P::kStepForward,
    };
    for (const PlayerCommand c : commands) {
        SCOPED_TRACE(static_cast<int>(c));
        const PlayerUpdate got = apply_input(window, command_action(c));
        const PlayerUpdate want = apply_command(twin, c);
        EXPECT_TRUE(same_update(got, want));
        EXPECT_EQ(timeline_frame(window.timeline), timeline_frame(twin.timeline));
        EXPECT_EQ(checksum_of(*window.timeline.show), checksum_of(*twin.timeline.show));
        EXPECT_EQ(window.paused, twin.paused);
        EXPECT_EQ(window.help, twin.help);
    }
    // The commands moved the player: paused, stepped, seeked, a new take.
    EXPECT_EQ(timeline_frame(window.timeline), 2u);
    EXPECT_TRUE(window.paused);
}

// A key press's codes enter whole or not at all; text enters a character at
// a time. So with one place left, an arrow's two codes wait while one
// letter of a text enters.
TEST(Player, KeyCodesEnterWholeAndTextACharacterAtATime) {
    PlayerState p = make_player(TimelineSettings{});
    play_to(p, 10);
    for (int i = 0; i < 14; ++i) {
        ASSERT_TRUE(apply_input(p, text_action("a")).typed);
    }
    EXPECT_FALSE(apply_input(p, key_action({0x00, 0x48})).typed);
    EXPECT_TRUE(apply_input(p, text_action("bc")).typed);
    EXPECT_EQ(key_room(*p.timeline.show), 0u);
    EXPECT_EQ(key_log(p.timeline), (KeyLog{{10, std::string(14, 'a') + "b"}}));
    play_to(p, 12);
    EXPECT_TRUE(apply_input(p, key_action({0x00, 0x48})).typed);
    EXPECT_EQ(key_log(p.timeline).back(), (TypedText{12, std::string("\0\x48", 2)}));

    // The ESC key with the help panel open closes it and goes no further.
    apply_input(p, command_action(P::kHelp));
    ASSERT_TRUE(p.help);
    const PlayerUpdate u = apply_input(p, key_action({0x1b}));
    EXPECT_FALSE(p.help);
    EXPECT_TRUE(u.redraw);
    EXPECT_FALSE(u.typed);
    EXPECT_EQ(key_log(p.timeline).back(), (TypedText{12, std::string("\0\x48", 2)}));
}

TEST(Player, ClosingTheWindowEndsTheShowEvenWithAFullBuffer) {
    PlayerState p = make_player(TimelineSettings{});
    InputState input;
    play_to(p, 20);
    for (int i = 0; i < 15; ++i) apply_input(p, translate_event(input, text_input("a")));
    ASSERT_EQ(key_room(*p.timeline.show), 0u);
    apply_input(p, translate_event(input, key_down(SDL_SCANCODE_F5)));
    ASSERT_TRUE(p.paused);
    const PlayerUpdate u =
        apply_input(p, translate_event(input, window_event(SDL_WINDOWEVENT_CLOSE)));
    EXPECT_FALSE(p.paused);  // it plays on, so that the show takes its ESC
    EXPECT_TRUE(u.resync && u.title);
    EXPECT_TRUE(p.escape_pending);
    Step step;
    for (int guard = 0; guard < 40; ++guard) {
        step = play_frame(p.timeline);
        if (step.kind == StepKind::kExit) break;
        enter_pending_escape(p);
    }
    EXPECT_EQ(step.kind, StepKind::kExit);
    EXPECT_EQ(step.console, "Have Fun - Korva!\n\r");
    EXPECT_FALSE(p.escape_pending);
    EXPECT_EQ(key_log(p.timeline), (KeyLog{{20, std::string(15, 'a')}, {21, "\x1b"}}));
}

TEST(Player, TheHelpPanelNamesEveryKeyThatActs) {
    // The panel's keys as SDL names them: "Print Screen" is "PrintScreen".
    auto squeezed = [](std::string s) {
        std::string out;
        for (const char ch : s) {
            if (ch != ' ') out += static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
        }
        return out;
    };
    std::string listed;
    for (const HelpLine& l : help_lines()) listed += "," + squeezed(l.keys) + ",";
    for (const char* separator : {"/", "+"}) {
        for (std::size_t at; (at = listed.find(separator)) != std::string::npos;) listed[at] = ',';
    }
    int named = 0;
    for (int sc = 0; sc < SDL_NUM_SCANCODES; ++sc) {
        const PlayerCommand c = player_command(static_cast<SDL_Scancode>(sc), 0);
        if (c == PlayerCommand::kNone) continue;
        const std::string name = squeezed(SDL_GetScancodeName(static_cast<SDL_Scancode>(sc)));
        EXPECT_NE(listed.find("," + name + ","), std::string::npos)
            << name << " is not in the help";
        ++named;
    }
    EXPECT_GE(named, 12);
    EXPECT_NE(listed.find(",SHIFT,F6,"), std::string::npos);
    EXPECT_NE(listed.find(",ALT,ENTER,"), std::string::npos);
}

TEST(Player, TitleTellsFrameAndTime) {
    struct Case {
        uint64_t ns;
        const char* text;
    };
    for (const Case& c : std::vector<Case>{{0, "0:00.00"},
                                           {14'268'123, "0:00.01"},
                                           {59'999'999'999, "0:59.99"},
                                           {61'230'000'000, "1:01.23"},
                                           {3'600'000'000'000, "1:00:00.00"},
                                           {36'061'990'000'000, "10:01:01.99"}}) {
        EXPECT_EQ(format_show_time(c.ns), c.text);
    }
    PlayerState p = make_player(TimelineSettings{});
    play_to(p, 701);
    EXPECT_EQ(player_title(p, "T", false), "T");
    EXPECT_EQ(player_title(p, "T", true), "T - FRAME 701 - 0:10.00");
    play_to(p, 1860);
    apply_input(p, command_action(P::kPause));
    EXPECT_EQ(player_title(p, "KORVA", false), "KORVA - PAUSED - FRAME 1860 - 0:26.53");
}

}  // namespace
}  // namespace korva
