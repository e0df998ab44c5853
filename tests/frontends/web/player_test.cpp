// The web player without a browser: the page's address, unpaced runs and
// paced ticks against straight runs (frames and sound), live keys, the
// picture's bytes (RGBA, or palette indices with the palette) and the help
// the page shows.
#include "frontends/web/player.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "core/app/core.h"
#include "page_fixture.h"
#include "player/key_table.h"

namespace korva {
namespace {

using testing::entered;
using testing::keys_of;
using testing::line_of;
using testing::live_player;
using testing::straight_run;

// A frame count other than 0 asks for an unpaced, silent run up to that frame; 0 leaves the player
// paced. Bad key text fails the test inside keys_of, which then goes on with no keys.
PageSettings settings_with(std::string_view keys, uint64_t frames = 0) {
    PageSettings s;
    s.typed = keys_of(keys);
    s.frames = frames;
    return s;
}

// ---- the page's address ----------------------------------------------------

TEST(PageRequest, ParametersAreCheckedBeforeAnythingStarts) {
    // For a refused request only the error is compared, and the last three fields are not read.
    // The keys field counts entries, not characters: 1700:9* and 1900:++ make 2.
    struct Case {
        PageRequest request;
        const char* error;  // nullptr: accepted
        uint64_t from;
        uint64_t frames;
        std::size_t keys;
    };
    const Case cases[] = {
        {{"", "", ""}, nullptr, 1, 0, 0},
        {{"1:a", "300", ""}, nullptr, 300, 0, 1},
        {{"", "", "20000"}, nullptr, 1, 20000, 0},
        {{"", "50", "50"}, nullptr, 50, 50, 0},
        // A key file's text: comments, blank lines, CR LF, a byte order mark.
        {{"\xEF\xBB\xBF# steer\r\n\r\n1700:9*\r\n1900:++", "", ""}, nullptr, 1, 0, 2},
        {{"", "x", ""}, "from: 'x' is not a whole number from 1 to 10000000000", 0, 0, 0},
        {{"", "0", ""}, "from: '0' is not a whole number", 0, 0, 0},
        {{"", "", "12a"}, "frames: '12a' is not a whole number", 0, 0, 0},
        {{"", "", " 5"}, "frames: ' 5' is not a whole number", 0, 0, 0},
        {{"", "", "99999999999"}, "frames: '99999999999' is not a whole number", 0, 0, 0},
        {{"", "100", "50"}, "frames: 50 is before from 100", 0, 0, 0},
        {{"1:a\n2", "", ""}, "keys: line 2: '2' is not N:TEXT", 0, 0, 0},
        {{"# c\n\n0:x", "", ""}, "keys: line 3: frame '0' is not a whole number", 0, 0, 0},
        {{"3:\\q", "", ""}, "keys: line 1: unknown escape '\\q'", 0, 0, 0},
        {{"1:ok\n2:\xC3\x28", "", ""}, "keys: line 2: not UTF-8 text", 0, 0, 0},
    };
    for (const Case& c : cases) {
        std::string error;
        const auto settings = parse_page_request(c.request, error);
        if (c.error == nullptr) {
            ASSERT_TRUE(settings.has_value()) << error;
            EXPECT_EQ(settings->from, c.from);
            EXPECT_EQ(settings->frames, c.frames);
            EXPECT_EQ(settings->typed.size(), c.keys);
        } else {
            EXPECT_FALSE(settings.has_value()) << c.error;
            // Searching backwards from position 0 can only match at the start, so this is a prefix
            // test: the table may leave out the end of a long message.
            EXPECT_EQ(error.rfind(c.error, 0), 0u) << "gave: " << error;
            EXPECT_EQ(error.find('\n'), std::string::npos) << error;
        }
    }
}

TEST(PageRequest, RendererIsAutoGlOrCpu) {
    // An empty value means auto. Other values must match exactly, with no folding of case and no
    // trimming, so "GL" and "gl " are refused. A control character is escaped in the message,
    // which keeps the error on one line. The renderer field of a refused row is not compared.
    const struct {
        const char* value;
        PageRenderer renderer;
        const char* error;  // nullptr: accepted
    } cases[] = {
        {"", PageRenderer::kAuto, nullptr},
        {"auto", PageRenderer::kAuto, nullptr},
        {"gl", PageRenderer::kGl, nullptr},
        {"cpu", PageRenderer::kCpu, nullptr},
        {"GL", PageRenderer::kAuto, "renderer: 'GL' is not auto, gl or cpu"},
        {"webgl", PageRenderer::kAuto, "renderer: 'webgl' is not auto, gl or cpu"},
        {"gl ", PageRenderer::kAuto, "renderer: 'gl ' is not auto, gl or cpu"},
        {"\n", PageRenderer::kAuto, "renderer: '\\x0a' is not auto, gl or cpu"},
    };
    for (const auto& c : cases) {
        // The other fields stay empty and so acceptable, which leaves the renderer as the one
        // thing that can be refused.
        PageRequest request;
        request.renderer = c.value;
        std::string error;
        const auto settings = parse_page_request(request, error);
        if (c.error == nullptr) {
            ASSERT_TRUE(settings.has_value()) << c.value << ": " << error;
            EXPECT_EQ(settings->renderer, c.renderer) << c.value;
        } else {
            EXPECT_FALSE(settings.has_value()) << c.value;
            EXPECT_EQ(error, c.error);
        }
    }
}

// Who draws the picture for what the browser tells: software drivers by
// their names, a hidden name by the browser's caveat, and what was asked.
TEST(PicturePath, AutoTakesWebGlOnlyWhereAGraphicsProcessorDrawsIt) {
    // Used under both kAuto and kGl: the same driver name sends auto to the CPU but does not
    // overrule an explicit request for gl.
    const char* swiftshader =
        "ANGLE (Google, Vulkan 1.3.0 (SwiftShader Device (Subzero) (0x0000C0DE)), SwiftShader "
        "driver)";
    // A probe holds whether WebGL 2 is there, the browser's caveat, the unmasked name and the
    // plain one. Under auto, any of three things gives the CPU: no WebGL 2, the caveat set, or a
    // software driver in either name. A graphics processor's name does not outweigh the caveat. A
    // null line means that only the choice and the start of the message are checked.
    const struct {
        PageRenderer asked;
        WebGlProbe probe;
        bool gl;
        const char* line;
    } cases[] = {
        // Graphics processors, as browsers name them.
        {PageRenderer::kAuto,
         {true, false, "ANGLE (NVIDIA, NVIDIA GeForce GTX 1060 Direct3D11 vs_5_0 ps_5_0)",
          "WebKit WebGL"},
         true,
         "renderer gl (ANGLE (NVIDIA, NVIDIA GeForce GTX 1060 Direct3D11 vs_5_0 ps_5_0))"},
        {PageRenderer::kAuto,
         {true, false, "Apple GPU", "WebKit WebGL"},
         true,
         "renderer gl (Apple GPU)"},
        {PageRenderer::kAuto,
         {true, false, "", "Mesa Intel(R) UHD Graphics 620 (KBL GT2)"},
         true,
         "renderer gl (Mesa Intel(R) UHD Graphics 620 (KBL GT2); the name is hidden, and the "
         "browser "
         "says WebGL is not slow here)"},
        // Software, by name, whatever the caveat says.
        {PageRenderer::kAuto, {true, false, swiftshader, "WebKit WebGL"}, false, nullptr},
        {PageRenderer::kAuto,
         {true, false, "llvmpipe (LLVM 15.0.6, 256 bits)", "Mozilla"},
         false,
         "renderer cpu (llvmpipe (LLVM 15.0.6, 256 bits) draws WebGL in software)"},
        {PageRenderer::kAuto, {true, false, "", "Gallium 0.4 on softpipe"}, false, nullptr},
        {PageRenderer::kAuto, {true, false, "Mesa X11 (swrast)", ""}, false, nullptr},
        {PageRenderer::kAuto,
         {true, false, "ANGLE (Microsoft Basic Render Driver Direct3D11)", ""},
         false,
         nullptr},
        {PageRenderer::kAuto, {true, false, "Google SwiftShader", ""}, false, nullptr},
        {PageRenderer::kAuto, {true, false, "Software Adapter", ""}, false, nullptr},
        // A hidden name: the browser's caveat decides.
        {PageRenderer::kAuto, {true, false, "", "WebKit WebGL"}, true, nullptr},
        {PageRenderer::kAuto,
         {true, true, "", "Mozilla"},
         false,
         "renderer cpu (the browser says WebGL is slow here: Mozilla)"},
        {PageRenderer::kAuto, {true, true, "AMD Radeon Pro 560", ""}, false, nullptr},
        {PageRenderer::kAuto, {false, false, "", ""}, false, "renderer cpu (no WebGL 2)"},
        // Asked for: gl even on software, cpu even on a graphics processor.
        {PageRenderer::kGl, {true, true, swiftshader, "WebKit WebGL"}, true, nullptr},
        {PageRenderer::kGl,
         {false, false, "", ""},
         false,
         "renderer cpu (gl was asked for, but this browser has no WebGL 2)"},
        {PageRenderer::kCpu, {true, false, "Apple GPU", ""}, false, "renderer cpu (asked for)"},
    };
    for (const auto& c : cases) {
        const PicturePath path = choose_picture_path(c.asked, c.probe);
        const std::string what = c.probe.unmasked + " / " + c.probe.renderer;
        EXPECT_EQ(path.gl, c.gl) << what;
        // Checked for each row, with or without a full text, so the message cannot name one
        // renderer while the flag picks the other.
        EXPECT_EQ(path.line.rfind(c.gl ? "renderer gl (" : "renderer cpu (", 0), 0u) << path.line;
        if (c.line != nullptr) {
            EXPECT_EQ(path.line, c.line) << what;
        }
    }
}

// ---- the take's share form ---------------------------------------------------

// Every byte comes back at its frame, also through the page's address.
TEST(ShareForm, GivesBackEveryByteAtItsFrame) {
    using namespace std::string_literals;
    // The keys include those that could break the form: its own separator, the escape character,
    // control bytes and a space. The entry with a zero byte needs the s suffix, as a plain C
    // string would end at that byte. The last entry sits on the highest frame the page accepts.
    const KeyLog log = {{1700, "9*"},      {1712, "+"},           {1800, ","},
                        {1801, "~\x1b\\"}, {999'999'999, "\0H"s}, {10'000'000'000, "a b"}};
    const std::string form = share_form(log);
    // Entries after the first hold the distance from the one before: 1712 - 1700 = 12 and 1800 -
    // 1712 = 88. The comma typed at 1800 is escaped, since a bare one would start a new entry. The
    // 18 characters compared end just after that backslash.
    EXPECT_EQ(form.substr(0, 18), "~1700:9*,12:+,88:\\");
    std::string error;
    const auto back = parse_share_form(form, error);
    ASSERT_TRUE(back.has_value()) << error;
    EXPECT_EQ(*back, std::vector<TypedText>(log.begin(), log.end()));
    // Through the page's address: percent-decoded as page.js does.
    const std::string query = encode_query_value(form);
    // An ampersand would end the parameter and a hash sign would start the fragment, so either
    // would cut the keys short when the link is opened.
    EXPECT_EQ(query.find_first_of("&#= \\\n"), std::string::npos) << query;
    PageRequest request;
    // A percent sign and its two hex digits make one byte, and the loop's own step then passes the
    // last digit. A bare plus stays a plus here; read as a space, it would change the steering
    // keys.
    for (std::size_t i = 0; i < query.size(); ++i) {
        if (query[i] == '%') {
            request.keys += static_cast<char>(std::stoi(query.substr(i + 1, 2), nullptr, 16));
            i += 2;
        } else {
            request.keys += query[i];
        }
    }
    EXPECT_EQ(request.keys, form);
    // The leading tilde tells the page's parser to read the share form instead of a key file's
    // text.
    const auto settings = parse_page_request(request, error);
    ASSERT_TRUE(settings.has_value()) << error;
    EXPECT_EQ(settings->typed, std::vector<TypedText>(log.begin(), log.end()));
    // A take without keys is still written as a lone tilde, and that reads back as no entries
    // rather than as an error.
    EXPECT_EQ(share_form({}), "~");
    EXPECT_EQ(parse_share_form("~", error).value().size(), 0u);
}

TEST(ShareForm, ABadEntryIsNamed) {
    // Distances start at 1: a first entry of 0 would mean frame 0, and a later 0 would name the
    // same frame twice. An empty entry still counts, so the one between two commas is entry 2. In
    // the last row 9999999999 + 2 gives 10000000001, one more than the highest frame.
    const std::pair<const char*, const char*> cases[] = {
        {"~0:a", "entry 1: '0:a' is not FRAMES:TEXT"},
        {"~5:a,0:b", "entry 2: '0:b' is not FRAMES:TEXT"},
        {"~5:a,,6:b", "entry 2: '' is not FRAMES:TEXT"},
        {"~:a", "entry 1: ':a' is not FRAMES:TEXT"},
        {"~x5:a", "entry 1: 'x5:a' is not FRAMES:TEXT"},
        {"~5", "entry 1: '5' is not FRAMES:TEXT"},
        {"~5:", "entry 1: no keys in '5:'"},
        {"~5:\\q", "entry 1: unknown escape '\\q'"},
        {"~9999999999:a,2:b", "entry 2: '2:b' is not FRAMES:TEXT"},  // past the last frame
    };
    for (const auto& [text, error] : cases) {
        std::string why;
        EXPECT_FALSE(parse_share_form(text, why).has_value()) << text;
        EXPECT_EQ(why.rfind(error, 0), 0u) << text << " gave: " << why;
        PageRequest request;
        request.keys = text;
        EXPECT_FALSE(parse_page_request(request, why).has_value()) << text;
        // The page's parser passes the same message on and puts the parameter's name before it.
        EXPECT_EQ(why.rfind(std::string("keys: ") + error, 0), 0u) << why;
    }
}

// A minute of steering the ball object: a key every half second or so, and
// three keys held down for a second each (repeating 30 times a second), so
// 210 keys. Its link stays short: a few characters a key.
TEST(ShareForm, AMinuteOfSteeringMakesAShortLink) {
    KeyLog log;
    const std::string keys = "9876543210+-*/";
    uint64_t frame = 1700;
    for (int i = 0; i < 120; ++i) {
        frame += 29 + (i * 7) % 7;
        log.push_back({frame, std::string(1, keys[static_cast<std::size_t>(i) % keys.size()])});
        // True at i = 39, 79 and 119, hence the three held keys. The repeats come 2 and 3 frames
        // apart in turn, so thirty of them span 75 frames, a little over a second.
        if (i % 40 == 39) {
            for (int r = 0; r < 30; ++r) {
                frame += 2 + r % 2;
                log.push_back({frame, "+"});
            }
        }
    }
    // Sixty seconds at about 70.1 frames each come to 4206 frames. The later bounds on length
    // speak of a minute only if the log stays within that.
    ASSERT_LT(frame - 1700, 4206u) << "within a minute";
    const std::string query = encode_query_value(share_form(log));
    const std::string file = format_key_file(log);
    std::printf("a steered minute, %zu keys: a link's keys of %zu characters (the key file: %zu)\n",
                log.size(), query.size(), file.size());
    EXPECT_LT(query.size(), 6 * log.size());
    // In whole numbers this says that the link's keys take less than three quarters of the key
    // file's size.
    EXPECT_LT(query.size() * 2, file.size() + file.size() / 2);
}

TEST(WebPlayer, TheShareQueryReplaysTheTakeFromWhereItStarted) {
    // The scripted key at 1700 has gone in before live play starts at 1760. The take therefore
    // mixes a scripted key with a live one, and the link has to carry both.
    auto player = live_player("1700:7", 1760);
    const uint8_t nine = '9';
    for (int i = 0; i < 30; ++i) tick_player(*player, int64_t{i} * 14'268'123);
    ASSERT_TRUE(press_key(*player, &nine, 1));
    // The count goes on from 30, so the clock keeps its rhythm across the key press and the
    // schedule does not start afresh.
    for (int i = 30; i < 60; ++i) tick_player(*player, int64_t{i} * 14'268'123);
    const uint64_t frame = web_frame(*player);
    // live_player runs to the frame without setting from, and share_query reads it from the
    // settings, so it is filled in here.
    player->settings.from = 1760;
    const std::string query = share_query(*player);
    ASSERT_EQ(query.rfind("?keys=~1700:7,", 0), 0u) << query;
    ASSERT_EQ(query.substr(query.size() - 10), "&from=1760") << query;
    // The page's address read back, as the page does.
    PageRequest request;
    // Skips the six characters of "?keys=" and stops at the ampersand. These keys are digits,
    // colons and commas, which the query leaves as they are, so no percent decoding is needed.
    request.keys = query.substr(6, query.find('&') - 6);
    request.from = "1760";
    // Ending the replay at the live player's frame makes it an unpaced run, so this also compares
    // paced play with an unpaced replay of the same take.
    request.frames = std::to_string(frame);
    std::string error;
    const auto settings = parse_page_request(request, error);
    ASSERT_TRUE(settings.has_value()) << error;
    auto replay = make_web_player(*settings);
    run_player_to(*replay, frame, UINT64_MAX);
    EXPECT_EQ(checksum_line(*replay), checksum_line(*player));
    EXPECT_EQ(entered(*replay), entered(*player));
    // Without ?from= the link has none.
    player->settings.from = 1;
    EXPECT_EQ(share_query(*player).find("&from="), std::string::npos);
}

// ---- frames, sound and pacing --------------------------------------------

constexpr const char* kSteering = "1700:9*\n1900:++\n1950:\\x00\\x48";

TEST(WebPlayer, UnpacedFramesAreThoseOfAStraightRun) {
    // Must rise: one player is carried through the list, and the loop below only runs it forward.
    const uint64_t wanted[] = {1, 700, 2100, 2500};
    for (const char* keys : {"", kSteering}) {
        const auto straight = straight_run(keys_of(keys), 2500);
        auto player = make_web_player(settings_with(keys, 2500));
        for (const uint64_t n : wanted) {
            // In slices, as the page runs it.
            while (web_frame(*player) < n) run_player_to(*player, n, 333);
            EXPECT_EQ(checksum_line(*player), line_of(straight, n)) << "keys: " << keys;
        }
        EXPECT_TRUE(player->samples.empty());  // unpaced runs are silent
        // An empty buffer alone could mean that the sound was made and thrown away; the count
        // shows that none was made.
        EXPECT_EQ(player->player.timeline.sample_count, 0u);
    }
}

TEST(WebPlayer, TicksMakeTheFramesAndSoundOfAStraightRunWhateverTheirRhythm) {
    constexpr uint64_t kLast = 700;  // the typing chirps are in here
    // The last tick starts below kLast and may add up to kMaxFramesPerTick frames, so the
    // reference has to run on that far.
    const auto straight = straight_run({}, kLast + kMaxFramesPerTick, true);
    std::vector<int16_t> all;
    for (const auto& frame : straight.samples) all.insert(all.end(), frame.begin(), frame.end());
    // Guards the comparison further down: without enough samples that are not zero, silence would
    // be matched with silence and prove nothing.
    ASSERT_GT(std::count_if(all.begin(), all.end(), [](int16_t v) { return v != 0; }), 1000);

    // Display refresh periods: 144 Hz, 60 Hz, exactly the show's, 30 Hz,
    // and slower than kMaxFramesPerTick frames a tick can keep up with.
    const int64_t periods[] = {6'944'444, 16'666'667, kFramePeriodNs, 33'333'333,
                               kFramePeriodNs * kMaxFramesPerTick + 1'000'000};
    for (const int64_t period : periods) {
        // Starting at frame 0 leaves frame 1 to the first tick, so its sound is gathered along
        // with the rest.
        auto player = live_player("", 0);
        std::vector<int16_t> heard;
        int64_t now = 1'000'000'000;  // the page's clock starts anywhere
        while (web_frame(*player) < kLast) {
            const uint64_t before = web_frame(*player);
            const int made = tick_player(*player, now);
            EXPECT_LE(made, kMaxFramesPerTick);
            EXPECT_EQ(web_frame(*player), before + static_cast<uint64_t>(made));
            // Only the first sample_count entries of the buffer belong to this tick. What lies
            // after them must not be added, or the sound heard would no longer line up with the
            // reference.
            heard.insert(
                heard.end(), player->samples.begin(),
                player->samples.begin() + static_cast<std::ptrdiff_t>(player->sample_count));
            now += period;
        }
        const uint64_t last = web_frame(*player);
        ASSERT_LE(last, kLast + kMaxFramesPerTick);
        EXPECT_EQ(checksum_line(*player), line_of(straight, last)) << period;
        // The number of samples follows from the show's time at the last frame alone, so a slow
        // display that falls behind the clock must still give exactly as many. Checking the size
        // first keeps a short recording from passing as a matching start.
        ASSERT_EQ(heard.size(), samples_completed_by(last * kRetracePeriodNs))
            << "period " << period;
        EXPECT_TRUE(std::equal(heard.begin(), heard.end(), all.begin())) << "period " << period;
    }
}

TEST(WebPlayer, PacedFramesFollowTheDisplayRate) {
    // Ten seconds of displays at 60 and 144 Hz: frame 1 at the first tick,
    // then each frame as soon as a tick finds it due.
    for (const int64_t period : {16'666'667, 6'944'444}) {
        auto player = live_player("", 0);
        const int64_t start = 5'000'000'000;
        int64_t now = start;
        // Kept apart from now, which has already moved past the end when the loop stops.
        int64_t last_tick = start;
        while (now <= start + 10'000'000'000) {
            tick_player(*player, now);
            last_tick = now;
            now += period;
        }
        // Frame 1 is due at the first tick and one more after each whole period. At 60 Hz the last
        // tick comes 9.983 seconds in; with a period of about 14.27 ms that holds 699 whole
        // periods, so frame 700 is due, just meeting the bound below.
        const int64_t due = 1 + (last_tick - start) / kFramePeriodNs;
        EXPECT_EQ(web_frame(*player), static_cast<uint64_t>(due)) << period;
        EXPECT_GE(due, 700);
    }
}

TEST(WebPlayer, AStalledClockStartsTheScheduleAfreshInsteadOfRacing) {
    auto player = live_player("", 0);
    EXPECT_EQ(tick_player(*player, 0), 1);
    // The very first tick sets the clock's origin and does not count as a restart, whatever time
    // it brings.
    EXPECT_FALSE(take_sound_restarted(*player));
    EXPECT_EQ(tick_player(*player, kFramePeriodNs), 1);
    // The tab was hidden for five seconds: one frame now, not 350.
    EXPECT_EQ(tick_player(*player, 5'000'000'000), 1);
    // Reading the flag also clears it, so the page hears of a restart once, as the second call
    // shows.
    EXPECT_TRUE(take_sound_restarted(*player));
    EXPECT_FALSE(take_sound_restarted(*player));
    // The schedule now counts from the late tick: half a period after it nothing is due, a whole
    // period after it the next frame is.
    EXPECT_EQ(tick_player(*player, 5'000'000'000 + kFramePeriodNs / 2), 0);
    EXPECT_EQ(tick_player(*player, 5'000'000'000 + kFramePeriodNs), 1);
    EXPECT_EQ(web_frame(*player), 4u);
}

TEST(WebPlayer, PausedMakesNoFramesAndResumesWithoutABurst) {
    auto player = live_player("", 0);
    tick_player(*player, 0);
    ASSERT_TRUE(page_command(*player, "pause"));
    EXPECT_TRUE(player->player.paused);
    // Pausing itself breaks the sound off, so the restart is already reported before another tick
    // comes.
    EXPECT_TRUE(take_sound_restarted(*player));
    EXPECT_EQ(tick_player(*player, 50'000'000), 0);
    EXPECT_EQ(tick_player(*player, 90'000'000), 0);
    ASSERT_TRUE(page_command(*player, "pause"));
    EXPECT_FALSE(player->player.paused);
    // About six periods have gone by since the first tick, yet resuming makes one frame. The next
    // follows a full period later, as after a fresh start.
    EXPECT_EQ(tick_player(*player, 90'000'000), 1);
    EXPECT_EQ(tick_player(*player, 90'000'000 + kFramePeriodNs), 1);
    EXPECT_EQ(web_frame(*player), 3u);
}

// ---- keys ------------------------------------------------------------------

TEST(WebPlayer, KeysAndCommandsActOnlyInLivePlay) {
    const uint8_t nine = '9';
    // Before the first frame, during the run-up to ?from=, in an unpaced
    // run, and after the end.
    auto player = make_web_player(settings_with("20:\\e"));
    EXPECT_FALSE(press_key(*player, &nine, 1));
    run_player_to(*player, 10, UINT64_MAX);
    EXPECT_FALSE(press_key(*player, &nine, 1));
    EXPECT_TRUE(page_command(*player, "pause"));  // a known command...
    EXPECT_FALSE(player->player.paused);          // ...that waits for live play
    EXPECT_TRUE(page_command(*player, "forward"));
    EXPECT_EQ(web_frame(*player), 10u);
    start_live_play(*player);
    // Asks for frame 100, but the show takes its ESC at 20 and exits on the way.
    run_player_to(*player, 100, UINT64_MAX);
    ASSERT_TRUE(web_exited(*player));
    EXPECT_FALSE(press_key(*player, &nine, 1));
    // The refused keys left no trace: the log holds the scripted ESC alone.
    EXPECT_EQ(entered(*player), (KeyLog{{20, "\x1b"}}));

    auto unpaced = make_web_player(settings_with("", 50));
    run_player_to(*unpaced, 50, UINT64_MAX);
    EXPECT_FALSE(press_key(*unpaced, &nine, 1));
    EXPECT_TRUE(entered(*unpaced).empty());

    // Names the page does not use are refused.
    for (const char* name : {"", "Pause", "seek", "fullscreen", "saveKeys", "video"}) {
        EXPECT_FALSE(page_command(*player, name)) << name;
    }
}

TEST(WebPlayer, TwoByteKeysEnterWholeOrNotAtAll) {
    auto player = live_player();
    const uint8_t letter = 'a';
    const uint8_t up[2] = {0x00, 0x48};
    // Stops one short of the buffer's size, leaving room for a single byte: the one state in which
    // half of a two-byte key would fit.
    for (std::size_t i = 0; i + 1 < kKeyBufferSize; ++i) {
        ASSERT_TRUE(press_key(*player, &letter, 1));
    }
    ASSERT_EQ(key_room(*player->player.timeline.show), 1u);
    EXPECT_FALSE(press_key(*player, up, 2));
    EXPECT_EQ(key_room(*player->player.timeline.show), 1u);  // no half of it entered
    EXPECT_TRUE(press_key(*player, &letter, 1));
    EXPECT_FALSE(press_key(*player, &letter, 1));  // full
    EXPECT_FALSE(press_key(*player, up, 0));
    // No frame passed between the presses, so the log gathers them in one entry at frame 1, and
    // its length shows that neither refused key got in.
    EXPECT_EQ(entered(*player), (KeyLog{{1, std::string(kKeyBufferSize, 'a')}}));
}

TEST(WebPlayer, LiveKeysReachTheShowAndTheirKeyFileReplaysThem) {
    // The scripted key at 1800 is still to come when live play starts at 1750, so live keys fall
    // on both sides of it.
    auto player = live_player("1800:8", 1750);
    const uint8_t nine = '9', star = '*', plus = '+';
    ASSERT_TRUE(press_key(*player, &nine, 1));
    ASSERT_TRUE(press_key(*player, &star, 1));
    run_player_to(*player, 1900, UINT64_MAX);
    ASSERT_TRUE(press_key(*player, &plus, 1));
    run_player_to(*player, 2500, UINT64_MAX);
    // The log is in order of frames, whichever way a key came in, and the two keys pressed at 1750
    // share an entry.
    EXPECT_EQ(entered(*player), (KeyLog{{1750, "9*"}, {1800, "8"}, {1900, "+"}}));

    // The page saves the take as a key file; replayed, it gives the frame.
    const auto replay = straight_run(keys_of(format_key_file(entered(*player))), 2500);
    // The same script without the live keys. Were its picture equal too, the match with the replay
    // would not show that live keys reach the show.
    const auto unsteered = straight_run(keys_of("1800:8"), 2500);
    EXPECT_EQ(checksum_line(*player), line_of(replay, 2500));
    EXPECT_NE(checksum_line(*player), line_of(unsteered, 2500));  // the keys did something
}

TEST(WebPlayer, EscapeEndsTheShowWithTheFarewell) {
    enum class How { kScripted, kLive, kLiveWhilePaused };
    for (const How how : {How::kScripted, How::kLive, How::kLiveWhilePaused}) {
        // In the scripted case the ESC is set for frame 300, where the run-up stops, so it is
        // still waiting when the first tick comes, just like the live one.
        auto player = live_player(how == How::kScripted ? "300:\\e" : "", 300);
        if (how == How::kLiveWhilePaused) {
            ASSERT_TRUE(page_command(*player, "pause"));
        }
        if (how != How::kScripted) {
            const uint8_t esc = 0x1b;
            ASSERT_TRUE(press_key(*player, &esc, 1));
        }
        // Paused, ESC resumes so that the show can take it.
        EXPECT_FALSE(player->player.paused);
        // The tick counts the pass that ends the show, although the frame number stays at 300.
        EXPECT_GE(tick_player(*player, 0), 1);
        EXPECT_TRUE(web_exited(*player));
        EXPECT_EQ(player->status, 0);
        EXPECT_EQ(player->console, "Have Fun - Korva!\n\r");
        EXPECT_EQ(web_frame(*player), 300u);  // the pass that polled it ends the show
        // Ten periods later much would be due, but an exited player makes no more frames.
        EXPECT_EQ(tick_player(*player, kFramePeriodNs * 10), 0);
    }
}

// ---- the help ---------------------------------------------------------------

TEST(WebPlayer, TheHelpIsTheKeyTableAsThePageHasIt) {
    const std::string help = page_key_help();
    std::vector<std::string> lines;
    for (std::size_t at = 0; at < help.size();) {
        // The check also keeps the loop from running for ever: npos + 1 wraps to 0, which would
        // start again at the first line.
        const std::size_t end = help.find('\n', at);
        ASSERT_NE(end, std::string::npos) << "the last line is not ended";
        lines.push_back(help.substr(at, end - at));
        at = end + 1;
    }
    // Every entry of the table the page has, under its owner's heading, in
    // the order of the window's help; nothing of the window alone.
    std::vector<std::string> expected;
    for (const KeyOwner owner : {KeyOwner::kShow, KeyOwner::kPlayer}) {
        expected.push_back(owner == KeyOwner::kShow ? "H\tKeys of the show"
                                                    : "H\tKeys of the player");
        for (const KeyHelp& key : key_table()) {
            // Filtering by owner inside the outer loop groups the entries under their headings
            // while keeping the table's order within each group.
            if (key.owner != owner || !key.on_page) continue;
            const auto line = key_line(key, KeyPlace::kPage);
            expected.push_back("K\t" + std::string(line->keys) + "\t" + line->effect);
        }
    }
    // Has to stop the test when it fails, since the loop below uses one index for both lists.
    ASSERT_EQ(lines.size(), expected.size()) << help;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        // Compares only the start, as a line may go on after the effect with a remark in brackets,
        // as the one for Pause does.
        EXPECT_EQ(lines[i].rfind(expected[i], 0), 0u) << lines[i];
        // A heading has one tab, after its H, and a key's line has a second before the effect.
        // Searching from position 2 passes over the first.
        EXPECT_EQ(lines[i][0] == 'H', lines[i].find('\t', 2) == std::string::npos) << lines[i];
    }
    EXPECT_NE(help.find("K\tESC\tend the show\n"), std::string::npos) << help;
    EXPECT_NE(help.find("K\tAlt+Enter\tfull screen on and off\n"), std::string::npos) << help;
    EXPECT_NE(help.find("K\tPause, F5\tpause and resume (the frame and its time are shown)\n"),
              std::string::npos)
        << help;
    for (const char* absent : {"F2", "F10", "F11", "F12", "Print", "window", "title", "--"}) {
        EXPECT_EQ(help.find(absent), std::string::npos) << absent << " in\n" << help;
    }
}

TEST(WebPlayer, TheHelpTakesItsEscapeAtAnyTime) {
    const uint8_t esc = 0x1b, nine = '9';
    for (const bool live : {false, true}) {
        // Without live play the player is an unpaced run that has come to its last frame. ESC must
        // close the help there too, where keys are otherwise refused.
        auto player = make_web_player(settings_with("", live ? 0 : 20));
        run_player_to(*player, 20, UINT64_MAX);
        if (live) start_live_play(*player);
        ASSERT_TRUE(page_command(*player, "help"));
        EXPECT_TRUE(player->player.help);
        // False here means that the key did not enter the show: closing the help used it up, so it
        // is not logged and does not end the show.
        EXPECT_FALSE(press_key(*player, &esc, 1));
        EXPECT_FALSE(player->player.help);
        EXPECT_TRUE(entered(*player).empty());
        EXPECT_FALSE(web_exited(*player));
        // Other keys go to the show while the help is open, in live play only.
        ASSERT_TRUE(page_command(*player, "help"));
        EXPECT_EQ(press_key(*player, &nine, 1), live);
        EXPECT_TRUE(player->player.help);
    }
}

// ---- the picture -----------------------------------------------------------

TEST(WebPlayer, PictureBytesAreTheFrameInItsPaletteColours) {
    auto player = make_web_player(settings_with(kSteering, 2100));
    for (const uint64_t n : {1u, 420u, 2100u}) {
        run_player_to(*player, n, UINT64_MAX);
        // A copy of the picture before the update, needed twice below: to check the returned flag
        // and to check the rows reported as unchanged.
        const std::array<uint8_t, kRgbaBytes> before = player->rgba;
        const bool changed = update_rgba(*player);
        const FrameView f = current_frame(*player->player.timeline.show);
        // Gathers the result for the whole picture, so a wrong palette gives one failure instead
        // of one for each pixel.
        bool all_match = true;
        for (int i = 0; i < kPictureWidth * kPictureHeight; ++i) {
            // A pixel holds a palette index, and a palette entry is three bytes, hence the factor
            // of 3. The output has four bytes a pixel.
            const uint8_t* rgb = f.dac + f.visible[i] * 3;
            const uint8_t* out = player->rgba.data() + i * 4;
            for (int c = 0; c < 3; ++c) {
                // Widens a 6-bit colour value to 8 bits by repeating its top bits at the bottom.
                // 63 becomes 252 + 3 = 255, 32 becomes 128 + 2 = 130, and 0 stays 0, so the full
                // range is used.
                const auto v = static_cast<uint8_t>((rgb[c] << 2) | (rgb[c] >> 4));
                all_match = all_match && out[c] == v;
            }
            all_match = all_match && out[3] == 255;
        }
        EXPECT_TRUE(all_match) << "frame " << n;
        EXPECT_EQ(changed, before != player->rgba) << "frame " << n;
        // Rows outside the reported ones did not change.
        for (int row = 0; row < kPictureHeight; ++row) {
            // The reported rows are one block, given by its first row and its length. Rows inside
            // it may be unchanged, but a changed row outside it would never reach the page's
            // canvas.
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

// The RGBA bytes of palette entry i as the page shows it.
std::array<uint8_t, 4> shown_colour(const FrameView& f, int i) {
    // Works out the colour from the show's own palette and not from the player's tables, so the
    // tests compare two separate results.
    std::array<uint8_t, 4> c{};
    for (int k = 0; k < 3; ++k) {
        const uint8_t v = f.dac[i * 3 + k];
        c[static_cast<std::size_t>(k)] = static_cast<uint8_t>((v << 2) | (v >> 4));
    }
    c[3] = 255;
    return c;
}

TEST(WebPlayer, IndexPictureIsTheFrameWithItsPaletteAndTheRowsThatChanged) {
    auto player = make_web_player(settings_with(kSteering, 2100));
    // Frame 1, a frame of the fade, and the steered ball phase.
    for (const uint64_t n : {1u, 420u, 2100u}) {
        run_player_to(*player, n, UINT64_MAX);
        // The indices of the last picture and its packed colours, copied before the update
        // overwrites them.
        const auto before = player->tracker.shown;
        const auto palette_before = player->lut;
        const bool changed = update_indices(*player);
        const FrameView f = current_frame(*player->player.timeline.show);
        EXPECT_TRUE(
            std::equal(player->tracker.shown.begin(), player->tracker.shown.end(), f.visible))
            << "frame " << n;
        bool colours = true;
        for (int i = 0; i < 256; ++i) {
            std::array<uint8_t, 4> got{};
            // Copies the packed colour out as it lies in memory, so the order of its bytes is
            // checked without shifts that would depend on the machine's byte order.
            std::memcpy(got.data(), &player->lut[static_cast<std::size_t>(i)], 4);
            colours = colours && got == shown_colour(f, i);
        }
        EXPECT_TRUE(colours) << "frame " << n;
        // The first picture must report its palette as changed even if the table happens to be
        // equal, since the page has none yet.
        EXPECT_EQ(player->palette_changed, n == 1 || palette_before != player->lut)
            << "frame " << n;
        // Either part is enough: during a fade the indices can stay the same while the colours
        // move.
        EXPECT_EQ(changed, player->palette_changed || before != player->tracker.shown)
            << "frame " << n;
        // A new palette can recolour any pixel, even one whose index stayed the same, so the whole
        // picture has to be reported.
        if (player->palette_changed) {
            EXPECT_EQ(player->changed_first, 0);
            EXPECT_EQ(player->changed_count, kPictureHeight);
        }
        for (int row = 0; row < kPictureHeight; ++row) {
            if (row >= player->changed_first &&
                row < player->changed_first + player->changed_count) {
                continue;
            }
            const std::size_t at = static_cast<std::size_t>(row) * kPictureWidth;
            EXPECT_TRUE(std::equal(before.begin() + at, before.begin() + at + kPictureWidth,
                                   player->tracker.shown.begin() + at))
                << "frame " << n << " row " << row;
        }
        EXPECT_FALSE(update_indices(*player)) << "nothing new since the last picture";
        // The flag describes the latest update, so a second call with nothing new has to clear it.
        EXPECT_FALSE(player->palette_changed);
    }
}

// A page whose painter gives up takes the picture again, whole, the other
// way: RGBA bytes after palette indices.
TEST(WebPlayer, ARetakenPictureIsWhole) {
    auto player = make_web_player(settings_with(kSteering, 2100));
    run_player_to(*player, 2000, UINT64_MAX);
    ASSERT_TRUE(update_indices(*player));
    run_player_to(*player, 2001, UINT64_MAX);
    // Forgets what the page was last given. The RGBA bytes have not been filled yet in this test,
    // so reporting only the rows that differ from the last index picture would leave the rest
    // without content.
    retake_picture(*player);
    ASSERT_TRUE(update_rgba(*player));
    EXPECT_EQ(player->changed_first, 0);
    EXPECT_EQ(player->changed_count, kPictureHeight);
    const FrameView f = current_frame(*player->player.timeline.show);
    bool all_match = true;
    for (int i = 0; i < kPictureWidth * kPictureHeight; ++i) {
        const auto want = shown_colour(f, f.visible[i]);
        all_match = all_match && std::equal(want.begin(), want.end(), player->rgba.begin() + i * 4);
    }
    EXPECT_TRUE(all_match);
    // No frame is made in between. The retake alone makes the next update report a whole picture
    // and its palette, where otherwise it would find nothing new.
    retake_picture(*player);
    ASSERT_TRUE(update_indices(*player));
    EXPECT_TRUE(player->palette_changed);
    EXPECT_EQ(player->changed_count, kPictureHeight);
}

}  // namespace
}  // namespace korva
