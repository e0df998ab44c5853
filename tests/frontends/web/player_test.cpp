#include "frontends/web/player.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <set>
#include <string>
#include <vector>

#include "app/core.h"
#include "frontends/web/straight_run.h"

namespace korva {
namespace {

using testing::keys_of;
using testing::run_straight;

PageSettings settings_with(std::string_view keys) {
    PageSettings s;
    s.typed = keys_of(keys);
    return s;
}

// ---- key files and the page's address ------------------------------------

TEST(KeyLines, ParseAsAKeyFile) {
    struct Case {
        const char* text;
        std::vector<TypedText> expected;
    };
    const Case cases[] = {
        {"", {}},
        {"# only a comment", {}},
        {"# steer\n\n1700:9*\r\n  \t\n1900:++\n", {{1700, "9*"}, {1900, "++"}}},
        // File order is kept; sorting by frame is the key feed's business.
        {"5:a\n3:b\n5:c", {{5, "a"}, {3, "b"}, {5, "c"}}},
        {"10:\\e\n11:\\\\\n12:\\x00\\xff",
         {{10, "\x1b"}, {11, "\\"}, {12, std::string("\0\xff", 2)}}},
        {"7: spaced text ", {{7, " spaced text "}}},
        {"8:#not a comment", {{8, "#not a comment"}}},
        {"9:", {{9, ""}}},
    };
    for (const Case& c : cases) {
        std::string error;
        const auto typed = parse_key_lines(c.text, error);
        ASSERT_TRUE(typed.has_value()) << c.text << ": " << error;
        EXPECT_EQ(*typed, c.expected) << c.text;
    }
}

TEST(KeyLines, ABadLineIsNamedByItsNumber) {
    struct Case {
        const char* text;
        const char* error;
    };
    const Case cases[] = {
        {"1:a\nbad\n", "line 2: 'bad' is not N:TEXT"},
        {"0:x", "line 1: frame '0' is not a whole number from 1 to 10000000000"},
        {"# c\n\n10000000001:x", "line 3: frame '10000000001' is not a whole number"},
        {"3:\\q", "line 1: unknown escape '\\q'"},
        {"\r\n\r\n4:\\x4", "line 3: \\x needs two hex digits"},
        {"-5:x", "line 1: frame '-5'"},
    };
    for (const Case& c : cases) {
        std::string error;
        EXPECT_FALSE(parse_key_lines(c.text, error).has_value()) << c.text;
        EXPECT_EQ(error.rfind(c.error, 0), 0u) << c.text << " gave: " << error;
    }
}

TEST(KeyLines, FormattedLinesParseBackToTheSameBytes) {
    const std::vector<TypedText> typed = {
        {40, "a\nb\rc"}, {3, "\x1b"}, {3, "\\x41"}, {17, std::string("\0\x01\x7f\xff", 4)},
        {9, "+ - * /"},  {1, "#"},
    };
    const std::string text = format_key_lines(typed);
    std::string error;
    const auto back = parse_key_lines(text, error);
    ASSERT_TRUE(back.has_value()) << error;
    const std::vector<TypedText> sorted = {
        {1, "#"},
        {3, "\x1b"},
        {3, "\\x41"},
        {9, "+ - * /"},
        {17, std::string("\0\x01\x7f\xff", 4)},
        {40, "a\nb\rc"},
    };
    EXPECT_EQ(*back, sorted) << text;
}

TEST(PageRequest, ParametersAreCheckedBeforeAnythingStarts) {
    struct Case {
        PageRequest request;
        const char* error;  // nullptr: accepted
        uint64_t from;
        uint64_t frames;
    };
    const Case cases[] = {
        {{"", "", ""}, nullptr, 1, 0},
        {{"1:a", "300", ""}, nullptr, 300, 0},
        {{"", "", "20000"}, nullptr, 1, 20000},
        {{"", "50", "50"}, nullptr, 50, 50},
        {{"", "x", ""}, "from: 'x' is not a whole number from 1 to 10000000000", 0, 0},
        {{"", "0", ""}, "from: '0' is not a whole number", 0, 0},
        {{"", "", "12a"}, "frames: '12a' is not a whole number", 0, 0},
        {{"", "", " 5"}, "frames: ' 5' is not a whole number", 0, 0},
        {{"", "", "99999999999"}, "frames: '99999999999' is not a whole number", 0, 0},
        {{"", "100", "50"}, "frames: 50 is before from 100", 0, 0},
        {{"1:a\n2", "", ""}, "keys: line 2: '2' is not N:TEXT", 0, 0},
    };
    for (const Case& c : cases) {
        std::string error;
        const auto settings = parse_page_request(c.request, error);
        if (c.error == nullptr) {
            ASSERT_TRUE(settings.has_value()) << error;
            EXPECT_EQ(settings->from, c.from);
            EXPECT_EQ(settings->frames, c.frames);
        } else {
            EXPECT_FALSE(settings.has_value()) << c.error;
            EXPECT_EQ(error.rfind(c.error, 0), 0u) << "gave: " << error;
        }
    }
}

// ---- frames, sound and pacing --------------------------------------------

constexpr const char* kSteering = "1700:9*\n1900:++\n1950:\\x00\\x48";

TEST(WebPlayer, UnpacedFramesAreThoseOfAStraightRun) {
    const std::set<uint64_t> wanted = {1, 700, 2100, 2500};
    for (const char* keys : {"", kSteering}) {
        const auto straight = run_straight(keys_of(keys), 2500, wanted);
        auto player = make_player(settings_with(keys), false);
        std::vector<std::string> lines;
        for (const uint64_t n : wanted) {
            // In slices, as the page runs it.
            while (player->frame < n) run_player_to(*player, n, 333);
            lines.push_back(checksum_line(*player));
        }
        EXPECT_EQ(lines, straight.lines) << "keys: " << keys;
        EXPECT_TRUE(player->samples.empty());  // unpaced runs are silent
    }
}

TEST(WebPlayer, TicksMakeTheFramesAndSoundOfAStraightRunWhateverTheirRhythm) {
    constexpr uint64_t kLast = 700;  // the typing chirps are in here
    std::set<uint64_t> ends;
    for (uint64_t n = kLast; n <= kLast + kMaxFramesPerTick; ++n) ends.insert(n);
    const auto straight = run_straight({}, kLast + kMaxFramesPerTick, ends, true);
    int nonzero = 0;
    for (const int16_t v : straight.samples) nonzero += v != 0;
    ASSERT_GT(nonzero, 1000);

    // Display refresh periods: 144 Hz, 60 Hz, exactly the show's, 30 Hz,
    // and slower than kMaxFramesPerTick frames a tick can keep up with.
    const int64_t periods[] = {6'944'444, 16'666'667, kFramePeriodNs, 33'333'333,
                               kFramePeriodNs * kMaxFramesPerTick + 1'000'000};
    for (const int64_t period : periods) {
        auto player = make_player(PageSettings{}, true);
        std::vector<int16_t> heard;
        int64_t now = 1'000'000'000;  // the page's clock starts anywhere
        while (player->frame < kLast) {
            const uint64_t before = player->frame;
            const int made = tick_player(*player, now);
            EXPECT_LE(made, kMaxFramesPerTick);
            EXPECT_EQ(player->frame, before + static_cast<uint64_t>(made));
            heard.insert(
                heard.end(), player->samples.begin(),
                player->samples.begin() + static_cast<std::ptrdiff_t>(player->sample_count));
            now += period;
        }
        const uint64_t last = player->frame;
        ASSERT_LE(last, kLast + kMaxFramesPerTick);
        EXPECT_EQ(checksum_line(*player), straight.lines.at(last - kLast)) << period;
        const auto expected_end = samples_completed_by(last * kRetracePeriodNs);
        ASSERT_EQ(heard.size(), expected_end) << "period " << period;
        EXPECT_TRUE(std::equal(heard.begin(), heard.end(), straight.samples.begin()))
            << "period " << period;
    }
}

TEST(WebPlayer, PacedFramesFollowTheDisplayRate) {
    // Ten seconds of displays at 60 and 144 Hz: frame 1 at the first tick,
    // then each frame as soon as a tick finds it due.
    for (const int64_t period : {16'666'667, 6'944'444}) {
        auto player = make_player(PageSettings{}, true);
        const int64_t start = 5'000'000'000;
        int64_t now = start;
        int64_t last_tick = start;
        while (now <= start + 10'000'000'000) {
            tick_player(*player, now);
            last_tick = now;
            now += period;
        }
        const int64_t due = 1 + (last_tick - start) / kFramePeriodNs;
        EXPECT_EQ(player->frame, static_cast<uint64_t>(due)) << period;
        EXPECT_GE(due, 700);
    }
}

TEST(WebPlayer, AStalledClockStartsTheScheduleAfreshInsteadOfRacing) {
    auto player = make_player(PageSettings{}, true);
    EXPECT_EQ(tick_player(*player, 0), 1);
    EXPECT_TRUE(take_sound_restarted(*player) == false);
    EXPECT_EQ(tick_player(*player, kFramePeriodNs), 1);
    // The tab was hidden for five seconds: one frame now, not 350.
    EXPECT_EQ(tick_player(*player, 5'000'000'000), 1);
    EXPECT_TRUE(take_sound_restarted(*player));
    EXPECT_FALSE(take_sound_restarted(*player));
    EXPECT_EQ(tick_player(*player, 5'000'000'000 + kFramePeriodNs / 2), 0);
    EXPECT_EQ(tick_player(*player, 5'000'000'000 + kFramePeriodNs), 1);
    EXPECT_EQ(player->frame, 4u);
}

TEST(WebPlayer, PausedMakesNoFramesAndResumesWithoutABurst) {
    auto player = make_player(PageSettings{}, true);
    tick_player(*player, 0);
    set_paused(*player, true);
    EXPECT_TRUE(take_sound_restarted(*player));
    EXPECT_EQ(tick_player(*player, 50'000'000), 0);
    EXPECT_EQ(tick_player(*player, 90'000'000), 0);
    set_paused(*player, false);
    EXPECT_EQ(tick_player(*player, 90'000'000), 1);
    EXPECT_EQ(tick_player(*player, 90'000'000 + kFramePeriodNs), 1);
    EXPECT_EQ(player->frame, 3u);
}

// ---- keys ------------------------------------------------------------------

TEST(WebPlayer, KeysBeforeTheFirstFrameOrAfterTheEndAreRefused) {
    auto player = make_player(settings_with("20:\\e"), true);
    const uint8_t nine = '9';
    EXPECT_FALSE(press_key(*player, &nine, 1));  // nothing on show yet
    run_player_to(*player, 100, UINT64_MAX);
    ASSERT_TRUE(player->exited);
    EXPECT_FALSE(press_key(*player, &nine, 1));
}

TEST(WebPlayer, TwoByteKeysEnterWholeOrNotAtAll) {
    auto player = make_player(PageSettings{}, true);
    run_player_to(*player, 1, 1);
    const uint8_t letter = 'a';
    const uint8_t up[2] = {0x00, 0x48};
    for (std::size_t i = 0; i + 1 < kKeyBufferSize; ++i) {
        ASSERT_TRUE(press_key(*player, &letter, 1));
    }
    ASSERT_EQ(key_room(player->run->show), 1u);
    EXPECT_FALSE(press_key(*player, up, 2));
    EXPECT_EQ(key_room(player->run->show), 1u);  // no half of it entered
    EXPECT_TRUE(press_key(*player, &letter, 1));
    EXPECT_FALSE(press_key(*player, &letter, 1));  // full
    EXPECT_EQ(format_key_lines(player->run->entered),
              "1:" + std::string(kKeyBufferSize, 'a') + "\n");
}

TEST(WebPlayer, LiveKeysReachTheShowAndTheirKeyFileReplaysThem) {
    auto player = make_player(settings_with("1800:8"), true);
    const uint8_t nine = '9', star = '*', plus = '+';
    run_player_to(*player, 1750, UINT64_MAX);
    ASSERT_TRUE(press_key(*player, &nine, 1));
    ASSERT_TRUE(press_key(*player, &star, 1));
    run_player_to(*player, 1900, UINT64_MAX);
    ASSERT_TRUE(press_key(*player, &plus, 1));
    run_player_to(*player, 2500, UINT64_MAX);
    const std::string lines = format_key_lines(player->run->entered);
    EXPECT_EQ(lines, "1750:9*\n1800:8\n1900:+\n");

    const auto replay = run_straight(keys_of(lines), 2500, {2500});
    const auto unsteered = run_straight(keys_of("1800:8"), 2500, {2500});
    EXPECT_EQ(checksum_line(*player), replay.lines.at(0));
    EXPECT_NE(checksum_line(*player), unsteered.lines.at(0));  // the keys did something
}

TEST(WebPlayer, EscapeEndsTheShowWithTheFarewell) {
    for (const bool live : {false, true}) {
        auto player = make_player(settings_with(live ? "" : "300:\\e"), true);
        run_player_to(*player, 300, UINT64_MAX);
        if (live) {
            const uint8_t esc = 0x1b;
            ASSERT_TRUE(press_key(*player, &esc, 1));
        }
        run_player_to(*player, 1000, UINT64_MAX);
        EXPECT_TRUE(player->exited);
        EXPECT_EQ(player->status, 0);
        EXPECT_EQ(player->console, "Have Fun - Korva!\n\r");
        EXPECT_EQ(player->frame, 300u);  // the pass that polled it ends the show
        EXPECT_FALSE(step_player(*player));
    }
}

// ---- the picture -----------------------------------------------------------

TEST(WebPlayer, PictureBytesAreTheFrameInItsPaletteColours) {
    auto player = make_player(settings_with(kSteering), false);
    for (const uint64_t n : {1u, 420u, 2100u}) {
        run_player_to(*player, n, UINT64_MAX);
        const std::array<uint8_t, kRgbaBytes> before = player->rgba;
        const bool changed = update_rgba(*player);
        const FrameView f = current_frame(player->run->show);
        bool all_match = true;
        for (int i = 0; i < kPictureWidth * kPictureHeight; ++i) {
            const uint8_t* rgb = f.dac + f.visible[i] * 3;
            const uint8_t* out = player->rgba.data() + i * 4;
            for (int c = 0; c < 3; ++c) {
                const auto v = static_cast<uint8_t>((rgb[c] << 2) | (rgb[c] >> 4));
                all_match = all_match && out[c] == v;
            }
            all_match = all_match && out[3] == 255;
        }
        EXPECT_TRUE(all_match) << "frame " << n;
        EXPECT_EQ(changed, before != player->rgba) << "frame " << n;
        // Rows outside the reported ones did not change.
        for (int row = 0; row < kPictureHeight; ++row) {
            if (row >= player->changed_first &&
                row < player->changed_first + player->changed_count) {
                continue;
            }
            const std::size_t at = static_cast<std::size_t>(row) * kPictureWidth * 4;
            EXPECT_TRUE(std::equal(before.begin() + at, before.begin() + at + kPictureWidth * 4,
                                   player->rgba.begin() + at))
                << "frame " << n << " row " << row;
        }
        EXPECT_FALSE(update_rgba(*player)) << "nothing new since the last picture";
    }
}

}  // namespace
}  // namespace korva
