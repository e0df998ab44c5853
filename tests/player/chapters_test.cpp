// The show's chapters: found where the script begins each phase and where
// the ball object is first drawn, the same in a steered take, and the
// navigation between them.
#include "player/chapters.h"

#include <gtest/gtest.h>

#include <memory>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include "core/balls/sprite.h"
#include "player/commands.h"
#include "player/timeline.h"

namespace korva {
namespace {

// Whether the ball sprite, every one of its drawn pixels, stands anywhere in
// the picture: the last ball drawn is never covered.
bool shows_ball_sprite(const Show& show) {
    const uint8_t* v = current_frame(show).visible;
    for (int top = 0; top + kSpriteRows <= kScreenHeight; ++top) {
        for (int left = 0; left + kSpriteColumns <= kScreenWidth; ++left) {
            bool all = true;
            for (int r = 0; r < kSpriteRows && all; ++r) {
                for (int c = 0; c < kSpriteColumns && all; ++c) {
                    const uint8_t want = ball_sprite[r][c];
                    all = want == 0 || v[(top + r) * kScreenWidth + left + c] == want;
                }
            }
            if (all) return true;
        }
    }
    return false;
}

// The phases of the chapters, in order, and the phase-pass a chapter's
// first frame must be reached in.
const ShowPhase kPhaseOf[] = {ShowPhase::A, ShowPhase::B, ShowPhase::C, ShowPhase::D, ShowPhase::E,
                              ShowPhase::F, ShowPhase::G, ShowPhase::H, ShowPhase::H};

// What a run of the show looks like around the chapters' frames: the
// script's phase and pass on each, and whether the ball object shows.
struct Around {
    ShowPhase phase = ShowPhase::StartUp;
    uint32_t phase_pass = 0;
    bool ball = false;
};

TEST(Chapters, BeginWhereTheScriptBeginsEachPhaseAndWhereTheBallObjectFirstShows) {
    const std::vector<Chapter> chapters = find_chapters();
    ASSERT_EQ(chapters.size(), kChapterCount);
    EXPECT_EQ(chapters.front().frame, 1u);
    std::set<std::string_view> names;
    for (std::size_t i = 0; i < chapters.size(); ++i) {
        EXPECT_EQ(chapters[i].name, chapter_names()[i]);
        names.insert(chapters[i].name);
        if (i > 0) {
            EXPECT_GT(chapters[i].frame, chapters[i - 1].frame) << chapters[i].name;
        }
        EXPECT_FALSE(chapters[i].title.empty());
    }
    EXPECT_EQ(names.size(), kChapterCount);

    // An independent look at the same run: the pass of the phase on each
    // frame, and the picture.
    const uint64_t balls = chapters.back().frame;
    std::vector<Around> seen(balls + 2);
    auto show = std::make_unique<Show>();
    for (uint64_t n = 1; n < seen.size(); ++n) {
        ASSERT_EQ(step_frame(*show).kind, StepKind::kFrame);
        seen[n] = {show->script.phase, show->script.phase_pass,
                   n + 2 >= balls && shows_ball_sprite(*show)};
    }
    for (std::size_t i = 0; i + 1 < chapters.size(); ++i) {
        const uint64_t f = chapters[i].frame;
        EXPECT_EQ(seen[f].phase, kPhaseOf[i]) << chapters[i].name;
        EXPECT_EQ(seen[f].phase_pass, 1u) << chapters[i].name << ": not the phase's first pass";
        if (f > 1) {
            EXPECT_NE(seen[f - 1].phase, kPhaseOf[i]) << chapters[i].name;
        }
    }
    EXPECT_EQ(seen[balls].phase, ShowPhase::H);
    EXPECT_TRUE(seen[balls].ball) << "no ball object on frame " << balls;
    EXPECT_FALSE(seen[balls - 1].ball) << "the ball object shows before frame " << balls;
    EXPECT_TRUE(seen[balls + 1].ball);
}

TEST(Chapters, KeysTypedAllAlongMoveNone) {
    // Every key of the show but ESC, and some it ignores, typed from the
    // first frame to past the ball object's arrival, more than the buffer
    // holds at times: the chapters stay where they are.
    std::vector<TypedText> keys;
    const std::string all = "123456789+-*/ x\r\t";
    for (uint64_t n = 1; n <= 1800; n += 7) {
        keys.push_back({n, std::string(1, all[n % all.size()])});
        if (n % 150 == 1) keys.push_back({n, std::string(20, all[(n / 7) % all.size()])});
    }
    TimelineSettings settings;
    settings.scripted = keys;
    settings.sound = false;
    Timeline t = make_timeline(settings);
    ChapterScan scan;
    uint64_t first_ball = 0;
    while (!scan_complete(scan) || first_ball == 0) {
        ASSERT_EQ(play_frame(t).kind, StepKind::kFrame);
        ASSERT_LT(timeline_frame(t), 5000u);
        scan_frame(scan, *t.show);
        if (first_ball == 0 && frame_phase(*t.show) == ShowPhase::H && shows_ball_sprite(*t.show)) {
            first_ball = timeline_frame(t);
        }
    }
    const std::vector<Chapter> plain = find_chapters();
    const std::vector<Chapter> steered = scanned_chapters(scan);
    ASSERT_EQ(steered.size(), plain.size());
    for (std::size_t i = 0; i < plain.size(); ++i) {
        EXPECT_EQ(steered[i].frame, plain[i].frame) << plain[i].name;
    }
    EXPECT_EQ(first_ball, plain.back().frame);
    EXPECT_FALSE(key_log(t).empty());
}

TEST(Chapters, PageDownAndPageUpGoToChapterStarts) {
    const std::vector<Chapter> c = {
        {"a", "", 1}, {"b", "", 100}, {"c", "", 400}, {"d", "", 420}, {"e", "", 1000}};
    struct Case {
        uint64_t from;
        std::optional<uint64_t> next;
        uint64_t previous;
    };
    const uint64_t back = kChapterBackFrames;
    const Case cases[] = {
        {1, 100, 1},                 // at the first: nowhere before it
        {50, 100, 1},                // within the first chapter
        {99, 100, 1},                //
        {100, 400, 1},               // on a chapter's first frame: the one before
        {100 + back, 400, 1},        // still within reach of its start
        {100 + back + 1, 400, 100},  // further in: back to its own start
        {410, 420, 100},             // a short chapter
        {420, 1000, 400},            //
        {425, 1000, 400},            //
        {1000, std::nullopt, 420},   // the last chapter: no next
        {5000, std::nullopt, 1000},  //
    };
    for (const Case& k : cases) {
        EXPECT_EQ(next_chapter_frame(c, k.from), k.next) << "from " << k.from;
        EXPECT_EQ(previous_chapter_frame(c, k.from), k.previous) << "from " << k.from;
        const Chapter* at = chapter_at(c, k.from);
        ASSERT_NE(at, nullptr);
        EXPECT_LE(at->frame, k.from);
    }
    EXPECT_EQ(chapter_named(c, "d")->frame, 420u);
    EXPECT_EQ(chapter_named(c, "D"), nullptr);
    EXPECT_EQ(chapter_named(c, ""), nullptr);
    EXPECT_EQ(chapter_at(std::vector<Chapter>{{"x", "", 5}}, 4), nullptr);
    EXPECT_EQ(chapter_at(std::vector<Chapter>{}, 4), nullptr);
    EXPECT_EQ(next_chapter_frame(std::vector<Chapter>{}, 4), std::nullopt);
    EXPECT_EQ(previous_chapter_frame(std::vector<Chapter>{}, 4), 4u);
}

TEST(Chapters, ListTextHasFrameTimeNameAndTitleAligned) {
    const std::vector<Chapter> c = {{"welcome", "Typed", 1}, {"balls", "Balls (here)", 1625}};
    EXPECT_EQ(chapter_list_text(c),
              "   1  0:00.01  welcome  Typed\n"
              "1625  0:23.18  balls    Balls (here)\n");
    const std::regex line(R"( *(\d+)  (\d+:\d\d\.\d\d)  ([a-z]+) *  (\S.*))");
    const std::vector<Chapter> real = find_chapters();
    const std::string text = chapter_list_text(real);
    std::size_t at = 0;
    for (const Chapter& ch : real) {
        const std::size_t end = text.find('\n', at);
        ASSERT_NE(end, std::string::npos);
        std::smatch m;
        const std::string row = text.substr(at, end - at);
        ASSERT_TRUE(std::regex_match(row, m, line)) << row;
        EXPECT_EQ(std::stoull(m[1]), ch.frame);
        EXPECT_EQ(m[2].str(), format_show_time(retrace_time(ch.frame)));
        EXPECT_EQ(m[3].str(), ch.name);
        EXPECT_EQ(m[4].str(), ch.title);
        at = end + 1;
    }
    EXPECT_EQ(at, text.size());
}

}  // namespace
}  // namespace korva
