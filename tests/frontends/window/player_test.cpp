// The window's player without a display: real SDL events go through the
// input translation and the player, and every frame landed on is checked
// against an uninterrupted run with the same keys.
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
using testing::straight_run;
using testing::text_input;
using testing::window_event;

// The window loop's part: events in, frames played while not paused.
struct Driver {
    PlayerState player = make_player(TimelineSettings{});
    InputState input;
    // Every frame that came on screen by a seek or step, with its checksum.
    std::vector<std::pair<uint64_t, uint32_t>> landings;

    PlayerUpdate send(const SDL_Event& e) {
        const PlayerUpdate u = apply_input(player, translate_event(input, e));
        if (u.landed) landings.emplace_back(frame(), checksum_of(*player.timeline.show));
        return u;
    }
    void play_to(uint64_t n) {
        ASSERT_FALSE(player.paused);
        while (frame() < n) ASSERT_EQ(play_frame(player.timeline).kind, StepKind::kFrame);
    }
    uint64_t frame() const { return timeline_frame(player.timeline); }
    // Checks each landing against a straight run of `keys`, then forgets them.
    void check_landings(const KeyLog& keys) {
        uint64_t last = 0;
        for (const auto& [n, sum] : landings) last = std::max(last, n);
        const auto ref = straight_run(keys, last);
        for (const auto& [n, sum] : landings) EXPECT_EQ(sum, ref.checksums[n]) << "frame " << n;
        landings.clear();
    }
};

TEST(Player, PauseStepSeekBranchAndNewTakeLandOnTheFramesOfAStraightRun) {
    Driver d;
    d.play_to(1800);
    d.send(text_input("9*"));  // spin faster, 23 balls
    d.play_to(1860);

    // Pause: the sound stops and the title says so.
    PlayerUpdate u = d.send(key_down(SDL_SCANCODE_F5));
    EXPECT_TRUE(d.player.paused);
    EXPECT_TRUE(u.resync && u.title);
    EXPECT_EQ(player_title(d.player, "KORVA", false), "KORVA - PAUSED - FRAME 1860 - 0:26.53");

    // Three frames forward (one of them a held key), one back.
    d.send(key_down(SDL_SCANCODE_F6));
    d.send(key_down(SDL_SCANCODE_F6, 0, true));
    d.send(key_down(SDL_SCANCODE_F6));
    d.send(key_down(SDL_SCANCODE_F6, KMOD_LSHIFT));
    EXPECT_EQ(d.frame(), 1862u);
    // Ten seconds back and forward again; a held F7 does not repeat.
    d.send(key_down(SDL_SCANCODE_F7));
    EXPECT_EQ(d.frame(), 1862u - 701);
    d.send(key_down(SDL_SCANCODE_F7, 0, true));
    EXPECT_EQ(d.frame(), 1862u - 701);
    d.send(key_down(SDL_SCANCODE_F8));
    EXPECT_EQ(d.frame(), 1862u);
    EXPECT_TRUE(d.player.paused);
    for (int i = 0; i < 30; ++i) d.send(key_down(SDL_SCANCODE_F6, KMOD_RSHIFT, i > 0));
    EXPECT_EQ(d.frame(), 1832u);
    const KeyLog first = {{1800, "9*"}};
    EXPECT_EQ(key_log(d.player.timeline), first);
    ASSERT_EQ(d.landings.size(), 4u + 2 + 30);
    d.check_landings(first);

    // Steering differently here cuts the rest of the take: a new branch.
    d.send(key_down(SDL_SCANCODE_KP_7));  // the keypad's 7 enters from its key press...
    d.send(text_input("7"));              // ...and its text is not entered twice
    d.send(text_input("/"));
    const KeyLog second = {{1800, "9*"}, {1832, "7/"}};
    EXPECT_EQ(key_log(d.player.timeline), second);
    d.send(key_down(SDL_SCANCODE_PAUSE));
    EXPECT_FALSE(d.player.paused);
    d.play_to(1950);
    d.send(key_down(SDL_SCANCODE_F7));  // while playing: lands and plays on
    EXPECT_FALSE(d.player.paused);
    EXPECT_EQ(d.frame(), 1950u - 701);
    d.send(key_down(SDL_SCANCODE_F8));
    d.send(key_down(SDL_SCANCODE_F6, KMOD_LSHIFT));  // pauses first
    EXPECT_TRUE(d.player.paused);
    EXPECT_EQ(d.frame(), 1949u);
    EXPECT_EQ(key_log(d.player.timeline), second);
    d.check_landings(second);
    const auto branch = straight_run(second, 1950);
    const auto old = straight_run(first, 1950);
    EXPECT_NE(branch.checksums[1949], old.checksums[1949]) << "the new branch changed nothing";

    // F9: a new take from frame 1 with nothing typed.
    u = d.send(key_down(SDL_SCANCODE_F9));
    EXPECT_TRUE(u.landed);
    EXPECT_EQ(d.frame(), 1u);
    EXPECT_TRUE(key_log(d.player.timeline).empty());
    d.send(key_down(SDL_SCANCODE_F5));
    d.play_to(200);
    d.send(key_down(SDL_SCANCODE_F6, KMOD_LSHIFT));
    d.check_landings({});
}

TEST(Player, TheHelpPanelTakesItsEscapeAndTheShowNeverSeesPlayerKeys) {
    Driver d;
    d.play_to(50);
    const std::size_t room = key_room(*d.player.timeline.show);
    PlayerUpdate u = d.send(key_down(SDL_SCANCODE_F1));
    EXPECT_TRUE(d.player.help);
    EXPECT_TRUE(u.redraw);
    // Player keys enter nothing; ESC closes the panel and goes no further.
    for (const SDL_Scancode k : {SDL_SCANCODE_F11, SDL_SCANCODE_F10, SDL_SCANCODE_F12,
                                 SDL_SCANCODE_PRINTSCREEN, SDL_SCANCODE_ESCAPE}) {
        d.send(key_down(k));
    }
    EXPECT_FALSE(d.player.help);
    EXPECT_EQ(key_room(*d.player.timeline.show), room);
    d.send(key_down(SDL_SCANCODE_F1));
    d.send(key_down(SDL_SCANCODE_F1));
    EXPECT_FALSE(d.player.help);
    EXPECT_TRUE(key_log(d.player.timeline).empty());

    // With the panel closed, ESC goes to the show; paused, it resumes so the
    // show can take it.
    d.send(key_down(SDL_SCANCODE_F5));
    u = d.send(key_down(SDL_SCANCODE_ESCAPE));
    EXPECT_FALSE(d.player.paused);
    EXPECT_TRUE(u.resync);
    EXPECT_EQ(key_log(d.player.timeline), (KeyLog{{50, "\x1b"}}));
    const Step end = play_frame(d.player.timeline);
    EXPECT_EQ(end.kind, StepKind::kExit);
    EXPECT_EQ(end.console, "Have Fun - Korva!\n\r");
}

TEST(Player, ClosingTheWindowEndsTheShowEvenWithAFullBuffer) {
    Driver d;
    d.play_to(20);
    for (int i = 0; i < 15; ++i) d.send(text_input("a"));
    ASSERT_EQ(key_room(*d.player.timeline.show), 0u);
    d.send(key_down(SDL_SCANCODE_F5));
    d.send(window_event(SDL_WINDOWEVENT_CLOSE));
    EXPECT_FALSE(d.player.paused);
    EXPECT_TRUE(d.player.escape_pending);
    Step step;
    for (int guard = 0; guard < 40; ++guard) {
        step = play_frame(d.player.timeline);
        if (step.kind == StepKind::kExit) break;
        enter_pending_escape(d.player);
    }
    EXPECT_EQ(step.kind, StepKind::kExit);
    EXPECT_FALSE(d.player.escape_pending);
    EXPECT_EQ(key_log(d.player.timeline), (KeyLog{{20, std::string(15, 'a')}, {21, "\x1b"}}));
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
    Driver d;
    d.play_to(701);
    EXPECT_EQ(player_title(d.player, "T", false), "T");
    EXPECT_EQ(player_title(d.player, "T", true), "T - FRAME 701 - 0:10.00");
}

}  // namespace
}  // namespace korva
