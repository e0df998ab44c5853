// The page's ways through the show, as its script drives them: a chapter's
// name in the address, chapter jumps, speeds (paced by the ticks, silent
// off the show's own), winding with a key or button held, and the seek bar.
#include <gtest/gtest.h>

#include <string>

#include "frontends/web/player.h"
#include "page_fixture.h"

namespace korva {
namespace {

using testing::checksum_of;
using testing::entered;
using testing::live_player;
using testing::straight_run;

constexpr int64_t kSecond = 1'000'000'000;

// Held against a straight run's checksums, which are indexed by frame number, this tells whether a
// seek left the show as playing through to that frame would have.
uint32_t checksum_now(const WebPlayer& p) {
    return checksum_of(*p.player.timeline.show);
}

TEST(PageNavigation, FromTakesAChapterName) {
    const std::vector<Chapter> chapters = find_chapters();
    std::string error;
    for (const Chapter& c : chapters) {
        const auto s = parse_page_request({"", std::string(c.name), ""}, error);
        ASSERT_TRUE(s) << error;
        EXPECT_EQ(s->from, c.frame);
    }
    // Chapter names are matched by case: 'Logo' fails although logo is a chapter, and the error
    // lists the names that would do.
    EXPECT_FALSE(parse_page_request({"", "Logo", ""}, error));
    EXPECT_NE(error.find("from: 'Logo'"), std::string::npos) << error;
    EXPECT_NE(error.find("welcome, logo"), std::string::npos) << error;
    // The name is turned into its frame before the range check, so an end at frame 100 is refused
    // for lying before the start of balls.
    const auto late = parse_page_request({"", "balls", "100"}, error);
    EXPECT_FALSE(late) << "frames before the chapter";
}

TEST(PageNavigation, ChapterCommandsLandOnChapterStarts) {
    auto p = live_player();
    ASSERT_TRUE(page_command(*p, "pause"));
    const auto& c = p->player.chapters;
    // The reference runs one frame past the last chapter's start, so at() finds a checksum for
    // whichever chapter a jump lands on.
    const auto ref = straight_run({}, c.back().frame + 1);
    run_player_to(*p, 1, UINT64_MAX);
    // From frame 1: two steps on, one back, one on. The step back is taken from the very start of
    // c[2] and must reach c[1], not stay where it is.
    for (const auto& [name, lands] :
         std::vector<std::pair<const char*, uint64_t>>{{"nextChapter", c[1].frame},
                                                       {"nextChapter", c[2].frame},
                                                       {"previousChapter", c[1].frame},
                                                       {"nextChapter", c[2].frame}}) {
        ASSERT_TRUE(page_command(*p, name));
        EXPECT_EQ(web_frame(*p), lands) << name;
        EXPECT_EQ(checksum_now(*p), ref.checksums.at(lands));
        EXPECT_TRUE(p->player.paused);
    }
}

TEST(PageNavigation, TwiceTheSpeedMakesTwiceTheFramesInSilence) {
    // Ten seconds of a 60 Hz display at each speed.
    struct Case {
        const char* command;
        int presses;
        double frames_a_second;
    };
    // A press doubles or halves the speed. At about 70.09 frames a second, three presses of faster
    // give 8 x 70.09 = 560.7, and three of slower give 70.09 / 8 = 8.76.
    const Case cases[] = {
        {"faster", 1, 140.2}, {"faster", 3, 560.7}, {"slower", 1, 35.0}, {"slower", 3, 8.76}};
    for (const Case& k : cases) {
        SCOPED_TRACE(std::string(k.command) + " x" + std::to_string(k.presses));
        auto p = live_player("", 1);
        for (int i = 0; i < k.presses; ++i) ASSERT_TRUE(page_command(*p, k.command));
        // Reading the flag clears it, so the check after normalSpeed sees that command's restart
        // and not one left over from the speed change.
        take_sound_restarted(*p);
        const int64_t start = 3 * kSecond;
        std::size_t heard = 0;
        int64_t now = start;
        while (now < start + 10 * kSecond) {
            tick_player(*p, now);
            heard += p->sample_count;
            now += 16'666'667;
        }
        // live_player has already made frame 1, so it is taken off before dividing by the ten
        // seconds.
        const double got = double(web_frame(*p) - 1) / 10;
        EXPECT_NEAR(got, k.frames_a_second, k.frames_a_second * 0.02);
        EXPECT_EQ(heard, 0u) << "off the show's own speed the page is silent";
        // Back to the show's own: sound again.
        ASSERT_TRUE(page_command(*p, "normalSpeed"));
        EXPECT_TRUE(take_sound_restarted(*p));
        // The clock runs on from where the silent ticks left it, so these 200 ticks, about 3.3
        // seconds, see no jump in time.
        for (int i = 0; i < 200; ++i, now += 16'666'667) {
            tick_player(*p, now);
            heard += p->sample_count;
        }
        EXPECT_GT(heard, 0u);
    }
}

TEST(PageNavigation, HoldingForwardWindsInTicksAndBackAsFar) {
    auto p = live_player("1700:9*", 100);
    const auto ref = straight_run(testing::keys_of("1700:9*"), 3000);
    const int64_t t0 = 40 * kSecond;
    ASSERT_TRUE(page_command(*p, "forward"));
    // The command makes the first jump of kSeekFrames. Starting to wind only arms the ticks: the
    // frame checked below is still that of the single jump.
    ASSERT_TRUE(start_winding(*p, 1, t0));
    uint64_t last = web_frame(*p);
    EXPECT_EQ(last, 100 + kSeekFrames);
    for (int64_t t = t0; t <= t0 + 2 * kSecond; t += 16'666'667) {
        tick_player(*p, t);
        EXPECT_EQ(p->sample_count, 0u);
        EXPECT_GE(web_frame(*p), last);
        last = web_frame(*p);
        EXPECT_EQ(checksum_now(*p), ref.checksums.at(last)) << last;
    }
    stop_winding(*p, t0 + 2 * kSecond);
    EXPECT_TRUE(take_sound_restarted(*p));
    const uint64_t far = web_frame(*p);
    // Two seconds of plain play would give about 140 frames, so 1500 shows that the ticks wound.
    EXPECT_GE(far - 100, 1500u);
    // Playing on after it: the ticks make frames again.
    EXPECT_EQ(tick_player(*p, t0 + 3 * kSecond), 1);
    EXPECT_EQ(web_frame(*p), far + 1);

    ASSERT_TRUE(page_command(*p, "back"));
    ASSERT_TRUE(start_winding(*p, -1, t0 + 5 * kSecond));
    for (int64_t t = t0 + 5 * kSecond; t <= t0 + 7 * kSecond; t += 33'333'333) tick_player(*p, t);
    stop_winding(*p, t0 + 7 * kSecond);
    // The way back starts from far + 1, after the one frame played above. With far at 1600 or
    // more, the unsigned subtraction cannot wrap.
    EXPECT_LE(web_frame(*p), far + 1 - 1500);
    EXPECT_EQ(checksum_now(*p), ref.checksums.at(web_frame(*p)));
    // Winding both ways must leave the key log as it was scripted, with nothing lost or added.
    EXPECT_EQ(entered(*p), testing::keys_of("1700:9*"));
}

TEST(PageNavigation, TheSeekBarLandsWhereItPointsAndHoldsTheShow) {
    auto p = live_player("", 1);
    const auto ref = straight_run({}, 2400);
    run_player_to(*p, 2000, UINT64_MAX);
    const SeekBar bar = page_seek_bar(*p);
    EXPECT_EQ(bar.reached, 2000u);
    EXPECT_EQ(bar.marks.size(), p->player.chapters.size());
    const int64_t width = 900;
    const uint64_t target = seek_bar_target(bar, 333, width);
    ASSERT_TRUE(bar_input(*p, BarInput::kPress, target));
    EXPECT_EQ(web_frame(*p), target);
    EXPECT_EQ(checksum_now(*p), ref.checksums.at(target));
    // Held: the ticks make nothing; dragged: exact again.
    EXPECT_EQ(tick_player(*p, 9 * kSecond), 0);
    EXPECT_EQ(tick_player(*p, 10 * kSecond), 0);
    EXPECT_EQ(web_frame(*p), target);
    // Frame 2222 lies past the 2000 reached so far: a drag may go beyond what has been played.
    ASSERT_TRUE(bar_input(*p, BarInput::kDrag, 2222));
    EXPECT_EQ(checksum_now(*p), ref.checksums.at(2222));
    // The release's own target of 0 is not a seek. The next tick makes frame 2223, one past the
    // last drag, and does not catch up on the time held.
    ASSERT_TRUE(bar_input(*p, BarInput::kRelease, 0));
    EXPECT_EQ(tick_player(*p, 11 * kSecond), 1);
    EXPECT_EQ(web_frame(*p), 2223u);
    EXPECT_TRUE(entered(*p).empty());
    // Before live play the bar does nothing.
    PageSettings s;
    auto early = make_web_player(s);
    EXPECT_FALSE(bar_input(*early, BarInput::kPress, 50));
    EXPECT_FALSE(start_winding(*early, 1, 0));
}

}  // namespace
}  // namespace korva
