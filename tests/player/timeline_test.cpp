// The player's timeline under the commands every frontend gives it: seeks,
// steps, pauses, live keys, branches, new takes and the end of the show.
// One table of scripts; whatever a script does, every frame that comes on
// screen (played, or landed on) is the frame of a straight run with the
// keys the take holds, every frame played makes the sound of that run, and
// what entered the buffer is logged once.
#include "player/timeline.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "player/commands.h"
#include "support/heap.h"
#include "support/straight_run.h"

namespace korva {
namespace {

using testing::checksum_of;
using testing::straight_run;

using P = PlayerCommand;

enum class Do {
    kPlayTo,      // play frames up to `frame`
    kPlayToExit,  // play until the show ends (with the farewell)
    kSeek,        // seek_to(`frame`)
    kCommand,     // the player's `command`
    kPress,       // a key for the show: `codes`
    kHolds,       // `holds` is true of the timeline
};

// One step of a script and what must hold after it (unset: not checked).
struct Act {
    Do what = Do::kHolds;
    uint64_t frame = 0;
    PlayerCommand command = P::kNone;
    std::string codes;
    std::function<bool(const Timeline&)> holds;
    const char* about = "";

    std::optional<uint64_t> lands;  // the frame on screen
    std::optional<bool> paused;
    std::optional<bool> help;
    std::optional<bool> entered;  // kPress: the codes entered the buffer
    std::optional<KeyLog> log;
    std::optional<uint64_t> reached;
    // The frame on screen differs from a straight run of these keys: the
    // keys that made the take did something.
    std::optional<KeyLog> differs_from;

    Act logs(KeyLog l) const {
        Act a = *this;
        a.log = std::move(l);
        return a;
    }
    Act reaching(uint64_t n) const {
        Act a = *this;
        a.reached = n;
        return a;
    }
    Act unlike(KeyLog keys) const {
        Act a = *this;
        a.differs_from = std::move(keys);
        return a;
    }
    Act with_help(bool shown) const {
        Act a = *this;
        a.help = shown;
        return a;
    }
    Act pausing(bool now) const {
        Act a = *this;
        a.paused = now;
        return a;
    }
};

Act play(uint64_t n) {
    Act a;
    a.what = Do::kPlayTo;
    a.frame = n;
    a.lands = n;
    return a;
}

Act play_to_exit(uint64_t last) {
    Act a;
    a.what = Do::kPlayToExit;
    a.lands = last;
    return a;
}

Act seek(uint64_t target, uint64_t lands) {
    Act a;
    a.what = Do::kSeek;
    a.frame = target;
    a.lands = lands;
    return a;
}

Act command(PlayerCommand c, uint64_t lands, bool paused) {
    Act a;
    a.what = Do::kCommand;
    a.command = c;
    a.lands = lands;
    a.paused = paused;
    return a;
}

Act help_key(bool shown) {
    Act a;
    a.what = Do::kCommand;
    a.command = P::kHelp;
    a.help = shown;
    return a;
}

Act press(std::string codes, bool entered = true) {
    Act a;
    a.what = Do::kPress;
    a.codes = std::move(codes);
    a.entered = entered;
    return a;
}

Act holds(const char* about, std::function<bool(const Timeline&)> check) {
    Act a;
    a.about = about;
    a.holds = std::move(check);
    return a;
}

std::vector<Act> repeated(int times, const Act& act) {
    return std::vector<Act>(static_cast<std::size_t>(times), act);
}

// Shift+F6 `times` over, from frame `from` on.
std::vector<Act> steps_back(uint64_t from, int times) {
    std::vector<Act> steps;
    for (int i = 1; i <= times; ++i) {
        steps.push_back(command(P::kStepBack, from - static_cast<uint64_t>(i), true));
    }
    return steps;
}

std::vector<Act> joined(std::initializer_list<std::vector<Act>> parts) {
    std::vector<Act> all;
    for (const auto& part : parts) all.insert(all.end(), part.begin(), part.end());
    return all;
}

struct Case {
    const char* name;
    std::vector<TypedText> scripted;  // --keys and --type
    std::vector<Act> script;
    uint64_t interval = 64;  // snapshots
    std::size_t max_snapshots = 1000;
    bool chirps = false;  // the sound compared holds the speaker's chirps
};

const char kEsc[] = "\x1b";
const std::string kUp("\0\x48", 2);  // a key of two codes

// Spin and ball keys once the ball object is there, and more keys at once
// than the buffer holds, so bytes still wait for room at the snapshot of
// frame 1792 (and the '/' of 1795 waits behind them).
const std::vector<TypedText> kScripted = {
    {1700, "9*"}, {1790, std::string(20, '4')}, {1795, "/"}, {1900, "6"}};
const KeyLog kScriptedEntered = {{1700, "9*"}, {1790, std::string(15, '4')},
                                 {1791, "4"},  {1792, "4"},
                                 {1793, "4"},  {1794, "4"},
                                 {1795, "4"},  {1796, "/"},
                                 {1900, "6"}};

std::vector<Case> cases() {
    std::vector<Case> all;

    // Back, forward, onto snapshots and next to them, into frames not yet
    // played, to the first frame, and where the scripted bytes still wait;
    // each landing played on for three frames.
    std::vector<Act> seeks = {
        play(2000),
        holds("scripted bytes wait at the snapshot of frame 1792",
              [](const Timeline& t) {
                  for (const Snapshot& s : t.snapshots) {
                      if (s.frame == 1792) return s.feed.entry < s.feed.next;
                  }
                  return false;
              }),
    };
    for (const uint64_t target : {1000u, 1792u, 1793u, 1791u, 64u, 63u, 65u, 1u, 2000u, 1999u,
                                  2600u, 1795u, 1900u, 1901u}) {
        seeks.push_back(seek(target, target));
        seeks.push_back(play(target + 3));
    }
    seeks.push_back(seek(0, 1));  // there is no frame before the first
    // What entered is logged once, however often frames are replayed.
    seeks.push_back(holds("", {}).logs(kScriptedEntered).reaching(2603));
    all.push_back({"seeks land on the frames of a straight run", kScripted, seeks});

    // The welcome line's chirps: frames 1 to 200 hold the typing.
    all.push_back({"the sound after a seek is that of a straight run",
                   {},
                   {play(300), seek(40, 40), play(80), seek(47, 47), play(87), seek(100, 100),
                    play(140), seek(2, 2), play(42)},
                   16,
                   1000,
                   true});

    all.push_back(
        {"a key typed after going back starts a branch",
         {{1750, "9"}, {1880, "*"}},
         {
             play(1800),
             press("4"),  // at the furthest frame: no branch
             play(1850),
             press("6"),
             play(1950).logs({{1750, "9"}, {1800, "4"}, {1850, "6"}, {1880, "*"}}),
             // Replaying without typing keeps the take.
             seek(1810, 1810)
                 .reaching(1950)
                 .logs({{1750, "9"}, {1800, "4"}, {1850, "6"}, {1880, "*"}}),
             // A key at 1810 cuts everything after it: the live key of
             // 1850, the scripted one of 1880 and the snapshots past 1810.
             press("7").logs({{1750, "9"}, {1800, "4"}, {1810, "7"}}).reaching(1810),
             holds("no snapshot lies past the branch",
                   [](const Timeline& t) { return t.snapshots.back().frame <= 1810; }),
             // Seeking on past the cut plays the new branch.
             command(P::kSeekForward, 2511, false).logs({{1750, "9"}, {1800, "4"}, {1810, "7"}}),
             seek(1700, 1700),
             seek(1810, 1810),
             seek(1809, 1809),
             seek(1811, 1811),
             seek(1812, 1812).unlike({{1750, "9"}, {1800, "4"}, {1850, "6"}, {1880, "*"}}),
             seek(1850, 1850),
             seek(1900, 1900),
             seek(2000, 2000),
             seek(1790, 1790),
             play(2000).logs({{1750, "9"}, {1800, "4"}, {1810, "7"}}),
         }});

    // The snapshot of frame 1792 is taken before that frame's keys enter:
    // a seek from it enters them again.
    all.push_back({"keys typed at a snapshot's frame enter again when a seek starts from it",
                   {},
                   {play(1792), press("9"), press("*"), play(1900), seek(1795, 1795), play(1800),
                    seek(1792, 1792), play(1800), seek(1000, 1000), seek(1793, 1793),
                    play(1800).logs({{1792, "9*"}})}});

    all.push_back({"a key one frame behind the furthest cuts the take there too",
                   {{1850, "6"}},
                   {
                       play(1850).logs({{1850, "6"}}),
                       command(P::kStepBack, 1849, true),
                       press("7").logs({{1849, "7"}}).reaching(1849),
                       command(P::kPause, 1849, false),
                       play(1900).logs({{1849, "7"}}).unlike({{1850, "6"}}),
                   }});

    all.push_back({"a new take starts at frame 1 with no keys, the scripted ones gone too",
                   {{5, "x"}, {1750, "9"}, {1850, "++"}},
                   {
                       play(1800),
                       press("*"),
                       command(P::kPause, 1800, true),
                       command(P::kRestart, 1, true).logs({}),
                       holds("no scripted keys are left",
                             [](const Timeline& t) { return t.feed.script.empty(); }),
                       holds("the one snapshot is the show before frame 1",
                             [](const Timeline& t) {
                                 return t.snapshots.size() == 1 && t.snapshots[0].frame == 0;
                             }),
                       command(P::kPause, 1, false),
                       play(200),
                       command(P::kStepBack, 199, true),
                       command(P::kSeekForward, 900, true),
                       command(P::kSeekForward, 1601, true),
                       command(P::kPause, 1601, false),
                       play(1900).logs({}).unlike({{5, "x"}, {1750, "9"}}),
                   }});

    all.push_back(
        {"snapshots thin out, seeks across them stay exact, and a new take starts them afresh",
         kScripted,
         {
             play(1820),
             // Never more than the limit (plus the one that triggers the
             // thinning), on the doubled interval, the show before frame 1 kept.
             holds("the snapshots are thinned",
                   [](const Timeline& t) {
                       bool on_interval = true;
                       for (const Snapshot& s : t.snapshots) {
                           on_interval = on_interval && s.frame % t.interval == 0;
                       }
                       return t.snapshots.size() <= 9 && t.interval >= 1820 / 9 &&
                              t.snapshots.front().frame == 0 && on_interval;
                   }),
             seek(1795, 1795),
             seek(1, 1),
             seek(1024, 1024),
             seek(1023, 1023),
             seek(1792, 1792),
             seek(1820, 1820),
             seek(513, 513),
             seek(1820, 1820),
             command(P::kSeekBack, 1119, false),
             command(P::kStepBack, 1118, true),
             command(P::kSeekForward, 1819, true),
             command(P::kRestart, 1, true).logs({}),
             holds("a new take keeps snapshots at the first interval again",
                   [](const Timeline& t) { return t.interval == 4 && t.snapshots.size() == 1; }),
             command(P::kSeekForward, 702, true),
         },
         4,
         8});

    // ESC enters when frame 300 begins; the pass it releases ends the show.
    all.push_back({"seeks stop at the last frame before the show ends",
                   {{300, kEsc}},
                   {
                       play(100),
                       seek(801, 300),
                       holds("the show has not ended", [](const Timeline& t) { return !t.exited; }),
                       seek(1000, 300),  // known now: no second run into the exit
                       seek(250, 250),
                       seek(300, 300),
                       play_to_exit(300),
                       press("9", false),  // nothing enters an ended show
                       seek(120, 120),     // even from the end, seeking back lands exactly
                       play_to_exit(300),
                   }});

    all.push_back({"ESC typed while paused resumes and ends the show, which can be gone back into",
                   {},
                   {
                       play(720),
                       command(P::kPause, 720, true),
                       press(kEsc).logs({{720, kEsc}}).pausing(false),
                       play_to_exit(720),
                       command(P::kSeekBack, 19, false),
                       holds("the show has not ended", [](const Timeline& t) { return !t.exited; }),
                       // Forward stops at the last frame before the end, known now.
                       command(P::kSeekForward, 720, false),
                       holds("the show has not ended", [](const Timeline& t) { return !t.exited; }),
                       play_to_exit(720),  // the logged ESC ends it again
                       // A step from the end goes back onto the last frame.
                       command(P::kStepForward, 720, true),
                       holds("the show has not ended", [](const Timeline& t) { return !t.exited; }),
                   }});

    all.push_back({"ESC with the help open only closes it; other keys go to the show",
                   {},
                   {
                       play(50),
                       help_key(true),
                       press(kEsc, false).with_help(false).logs({}),
                       help_key(true),
                       press("9").with_help(true).logs({{50, "9"}}),
                       help_key(false),
                       press(kEsc).logs({{50, std::string("9") + kEsc}}),
                       play_to_exit(51),
                   }});

    all.push_back({"live keys enter whole or not at all, and only what entered is logged",
                   {},
                   joined({
                       {press("9", false), play(10)},  // no frame yet to type at
                       // Phase A takes one key a pass; 15 fit now.
                       repeated(14, press("a")),
                       {
                           press(kUp, false),  // two codes, one place left
                           press("b"),
                           press("c", false).logs({{10, std::string(14, 'a') + "b"}}),
                           play(12),  // the show has taken two keys since
                           press(kUp).logs({{10, std::string(14, 'a') + "b"}, {12, kUp}}),
                           play(40),
                       },
                   })});

    // Steps pause first; seeks keep playing or paused as they were. Back
    // past the first frame stops at it; forward past where play had got
    // to plays on.
    all.push_back({"steps pause, seeks keep playing or paused, and the first frame stops both",
                   {{1760, "4"}},
                   {
                       play(1750),
                       press("9"),
                       play(1800),
                       press("*"),
                       play(2300).logs({{1750, "9"}, {1760, "4"}, {1800, "*"}}),
                       command(P::kSeekBack, 1599, false),
                       command(P::kStepForward, 1600, true),
                       command(P::kStepForward, 1601, true),
                       command(P::kStepBack, 1600, true),
                       command(P::kSeekForward, 2301, true),
                       command(P::kSeekForward, 3002, true),
                       command(P::kSeekBack, 2301, true),
                       command(P::kSeekBack, 1600, true),
                       command(P::kSeekBack, 899, true),
                       command(P::kSeekBack, 198, true),
                       command(P::kSeekBack, 1, true),
                       command(P::kStepBack, 1, true),
                       command(P::kStepForward, 2, true),
                       command(P::kPause, 2, false),
                       command(P::kSeekForward, 703, false),
                       // Going back and forth changed nothing that was typed.
                       holds("", {}).logs({{1750, "9"}, {1760, "4"}, {1800, "*"}}).reaching(3002),
                   }});

    const KeyLog first = {{1800, "9*"}};
    const KeyLog second = {{1800, "9*"}, {1832, "7/"}};
    all.push_back({"steering differently after stepping back while paused starts a branch",
                   {},
                   joined({
                       {
                           play(1800),
                           press("9"),
                           press("*"),
                           play(1860),
                           command(P::kPause, 1860, true),
                           command(P::kStepForward, 1861, true),
                           command(P::kStepForward, 1862, true),
                           command(P::kStepForward, 1863, true),
                           command(P::kStepBack, 1862, true),
                           command(P::kSeekBack, 1161, true),
                           command(P::kSeekForward, 1862, true),
                       },
                       steps_back(1862, 30),
                       {
                           holds("", {}).logs(first),
                           press("7"),
                           press("/").logs(second).reaching(1832),
                           command(P::kPause, 1832, false),
                           play(1950),
                           command(P::kSeekBack, 1249, false),  // while playing: lands and plays on
                           command(P::kSeekForward, 1950, false),
                           command(P::kStepBack, 1949, true).logs(second).unlike(first),
                       },
                   })});
    return all;
}

// Plays a case's script on a player, keeping every frame that came on
// screen to check against straight runs.
class ScriptRun {
  public:
    explicit ScriptRun(const Case& c) : chirps_expected_(c.chirps) {
        TimelineSettings s;
        s.scripted = c.scripted;
        s.snapshot_interval = c.interval;
        s.max_snapshots = c.max_snapshots;
        s.checks = true;
        player_ = make_player(std::move(s));
    }

    void act(const Act& a) {
        Timeline& t = player_.timeline;
        // A key can cut the take, a new take forgets it: the frames seen so
        // far belong to the take as it stands.
        if (a.what == Do::kPress || (a.what == Do::kCommand && a.command == P::kRestart)) {
            check_seen();
        }
        switch (a.what) {
            case Do::kPlayTo:
                while (frame() < a.frame) {
                    ASSERT_EQ(play_frame(t).kind, StepKind::kFrame) << "at " << frame();
                    see(true);
                }
                break;
            case Do::kPlayToExit: {
                Step step;
                for (int guard = 0; guard < 100'000; ++guard) {
                    step = play_frame(t);
                    if (step.kind == StepKind::kExit) break;
                    see(true);
                }
                ASSERT_EQ(step.kind, StepKind::kExit);
                EXPECT_EQ(step.status, 0);
                EXPECT_EQ(step.console, "Have Fun - Korva!\n\r");
                EXPECT_TRUE(t.exited);
                break;
            }
            case Do::kSeek: {
                const uint64_t landed = seek_to(t, a.frame);
                EXPECT_EQ(landed, frame());
                EXPECT_EQ(t.sample_count, 0u) << "a landing hands out sound";
                see(false);
                break;
            }
            case Do::kCommand:
                apply(a.command);
                break;
            case Do::kPress: {
                const bool was_paused = player_.paused;
                const bool had_help = player_.help;
                const PlayerUpdate u = press_show_key(player_, a.codes);
                EXPECT_EQ(u.typed, a.entered.value_or(true));
                // ESC resuming play, or closing the help: the frontend
                // restarts its sound and title, or redraws.
                EXPECT_EQ(u.resync, player_.paused != was_paused);
                EXPECT_EQ(u.title, player_.paused != was_paused);
                EXPECT_EQ(u.redraw, player_.help != had_help);
                EXPECT_FALSE(u.landed);
                break;
            }
            case Do::kHolds:
                if (a.holds) {
                    EXPECT_TRUE(a.holds(t)) << a.about;
                }
                break;
        }
        if (a.lands) {
            EXPECT_EQ(frame(), *a.lands);
        }
        if (a.paused) {
            EXPECT_EQ(player_.paused, *a.paused);
        }
        if (a.help) {
            EXPECT_EQ(player_.help, *a.help);
        }
        if (a.log) {
            EXPECT_EQ(key_log(t), *a.log);
        }
        if (a.reached) {
            EXPECT_EQ(t.reached, *a.reached);
        }
        if (a.differs_from) {
            const auto other = straight_run(*a.differs_from, frame());
            EXPECT_NE(checksum_of(*t.show), other.checksums.at(frame()))
                << "the take's keys changed nothing by frame " << frame();
        }
    }

    void finish() {
        check_seen();
        if (chirps_expected_) {
            EXPECT_TRUE(chirps_) << "the frames compared hold no sound";
        }
    }

  private:
    struct Seen {
        uint64_t frame;
        uint32_t checksum;
        bool played;  // its sound was made: `samples` are it
        std::vector<int16_t> samples;
    };

    uint64_t frame() const { return timeline_frame(player_.timeline); }

    void apply(PlayerCommand c) {
        const uint64_t before = frame();
        const bool was_paused = player_.paused;
        const PlayerUpdate u = apply_command(player_, c);
        const bool moved = frame() != before;
        const bool restart = c == P::kRestart;
        const bool landing = c != P::kPause && c != P::kHelp;
        // What every frontend acts on: show the frame landed on, drop the
        // queued sound when the frame or the pause changed, retitle.
        EXPECT_EQ(u.landed, moved || restart);
        EXPECT_EQ(u.resync, moved || player_.paused != was_paused || restart);
        EXPECT_EQ(u.title, c != P::kHelp);
        EXPECT_EQ(u.position, landing);
        EXPECT_EQ(u.redraw, c == P::kHelp);
        EXPECT_FALSE(u.typed);
        if (landing) {
            EXPECT_EQ(player_.timeline.sample_count, 0u) << "a landing hands out sound";
            see(false);
        }
    }

    void see(bool played) {
        const Timeline& t = player_.timeline;
        Seen s{frame(), checksum_of(*t.show), played, {}};
        if (played) {
            s.samples.assign(t.samples.begin(),
                             t.samples.begin() + static_cast<std::ptrdiff_t>(t.sample_count));
        }
        seen_.push_back(std::move(s));
    }

    // Every frame seen is that of a straight run with the keys of the take,
    // and so are the take's checks (what --save-keys writes): every 701st
    // frame up to the furthest one, and the furthest.
    void check_seen() {
        check_take();
        if (seen_.empty()) return;
        uint64_t last = 0;
        for (const Seen& s : seen_) last = std::max(last, s.frame);
        const auto ref = straight_run(key_log(player_.timeline), last, true);
        ASSERT_GE(ref.last, last) << "the straight run ended before frame " << last;
        for (const Seen& s : seen_) {
            EXPECT_EQ(s.checksum, ref.checksums.at(s.frame)) << "frame " << s.frame;
            if (!s.played) continue;
            EXPECT_EQ(s.samples, ref.samples.at(s.frame)) << "the sound of frame " << s.frame;
            for (const int16_t v : s.samples) chirps_ = chirps_ || v != 0;
        }
        seen_.clear();
    }

    void check_take() {
        const Timeline& t = player_.timeline;
        const TakeHeader h = take_header(t);
        EXPECT_EQ(h.memory_kib, t.settings.memory_kib);
        if (t.reached == 0) {
            EXPECT_EQ(h.end.frame, 0u);
            return;
        }
        const auto ref = straight_run(key_log(t), t.reached);
        ASSERT_GE(ref.last, t.reached);
        EXPECT_EQ(h.end, (TakeCheck{t.reached, ref.checksums.at(t.reached)})) << "the take's end";
        std::vector<TakeCheck> want;
        for (uint64_t n = kTakeCheckFrames; n <= t.reached; n += kTakeCheckFrames) {
            want.push_back({n, ref.checksums.at(n)});
        }
        EXPECT_EQ(h.checks, want) << "the take's checks";
    }

    PlayerState player_;
    std::vector<Seen> seen_;
    bool chirps_expected_ = false;
    bool chirps_ = false;
};

TEST(Timeline, EveryScriptLandsOnTheFramesAndSoundOfAStraightRunWithItsKeys) {
    for (const Case& c : cases()) {
        SCOPED_TRACE(c.name);
        ScriptRun run(c);
        for (std::size_t i = 0; i < c.script.size(); ++i) {
            SCOPED_TRACE("step " + std::to_string(i + 1));
            run.act(c.script[i]);
            if (::testing::Test::HasFatalFailure()) break;
        }
        run.finish();
    }
}

// Snapshots keep where the feed stands, not the bytes still waiting: a
// line of 4 MB waiting through 16 snapshots costs no more memory than a
// line of one byte.
TEST(Timeline, SnapshotsHoldNoCopyOfTheBytesWaiting) {
    auto held = [](std::string line) {
        const bool waits = line.size() > 1000;
        const std::size_t before = testing::heap_bytes();
        TimelineSettings settings;
        settings.scripted = {{2, std::move(line)}};
        settings.snapshot_interval = 64;
        settings.max_snapshots = 1000;
        Timeline t = make_timeline(std::move(settings));
        while (timeline_frame(t) < 1030) {
            EXPECT_EQ(play_frame(t).kind, StepKind::kFrame);
        }
        EXPECT_GE(t.snapshots.size(), 16u);
        EXPECT_EQ(t.feed.place.entry < t.feed.place.next, waits) << "the line no longer waits";
        return testing::heap_bytes() - before;
    };
    const std::size_t short_line = held("a");
    const std::size_t long_line = held(std::string(4 << 20, 'a'));
    EXPECT_LT(long_line, short_line + (std::size_t{6} << 20))
        << "with the long line the timeline holds " << long_line << " bytes, else " << short_line;
}

}  // namespace
}  // namespace korva
