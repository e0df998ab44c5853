// The player's state: the show on screen, snapshots of it to seek from, the
// keys that entered its buffer frame by frame (the take), the scripted keys
// still to come and the sound generator.
//
// A snapshot is a copy of the show (it steps on to the same frames) with the
// feed and the sound generator as they stood, taken at intervals while the
// show plays. Seeking restores the nearest snapshot at or before the target
// and plays on from it, entering at every frame what entered there before,
// so it lands on exactly the frame an uninterrupted run with the same keys
// shows there, and the sound generator stays exact too.
//
// Portable: no window, no files, no clock.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/app/core.h"
#include "player/keys.h"
#include "player/sound.h"
#include "player/take.h"

namespace korva {

// Ten seconds of the show, the distance of one seek.
inline constexpr uint64_t kSeekFrames = 701;

struct TimelineSettings {
    uint32_t memory_kib = kDefaultMemoryKib;
    std::vector<TypedText> scripted;  // --keys and --type
    bool sound = true;                // make the speaker's samples
    // Snapshots to seek from, taken while the show plays. Without them a
    // seek replays from frame 1 (a run that never seeks takes none).
    bool snapshots = true;
    // Frames between snapshots at first. Once there are more than
    // max_snapshots, every other one goes and the interval doubles, so a
    // long session holds a bounded number.
    uint64_t snapshot_interval = 256;
    std::size_t max_snapshots = 320;
    // Keep the checks of the take (take.h): the checksum of every 701st
    // frame and of the furthest one, taken as each frame is first played.
    bool checks = false;
};

// The show right after stepping to `frame` (its sound made, the keys of
// that frame not yet entered), with the feed and the generator as they were.
struct Snapshot {
    uint64_t frame = 0;  // 0: the show before its first step
    std::unique_ptr<Show> show;
    KeyFeedPlace feed;
    SoundGenerator sound;
};

// What entered the buffer when `frame` began: first the `scripted` bytes
// the feed gave, then those typed live.
struct LoggedKeys {
    uint64_t frame = 0;
    std::string bytes;
    std::size_t scripted = 0;
};

struct Timeline {
    TimelineSettings settings;
    std::unique_ptr<Show> show;  // the frame on screen is its current frame
    KeyFeed feed;
    SoundGenerator sound;
    std::vector<int16_t> samples;  // the sound of the frame last played
    std::size_t sample_count = 0;
    std::vector<LoggedKeys> log;      // frames ascending
    std::vector<Snapshot> snapshots;  // frames ascending; the first is frame 0
    uint64_t interval = 0;
    uint64_t reached = 0;  // the furthest frame of this take
    // With settings.checks: the checksums of every 701st frame up to the
    // furthest one, and of the furthest one. A frame played again after a
    // seek is the one played before, so only new frames are summed.
    std::vector<TakeCheck> checks;
    TakeCheck furthest;
    // Known once met: the show exits when it steps on from this frame.
    std::optional<uint64_t> last_frame;
    bool exited = false;
};

Timeline make_timeline(TimelineSettings settings);

// The frame on screen (0 before the first step).
uint64_t timeline_frame(const Timeline& timeline);

// Plays one frame on: steps the show, makes the frame's sound into
// `samples`, takes a snapshot when one is due, and enters the keys of the
// new frame (the feed's, then those typed live there before). kExit: the
// show has ended (its sound up to the exit is in `samples`).
Step play_frame(Timeline& timeline);

// Lands on frame `frame`, at least 1 and at most the last frame before a
// known exit; a seek that meets the exit lands on the frame before it.
// The keys of the landing frame have entered. The sound of the frames on
// the way is made, so the generator stays exact, but none is handed out
// (sample_count is 0). Returns the frame landed on.
uint64_t seek_to(Timeline& timeline, uint64_t frame);

// A key typed by the user at the frame on screen: its codes enter whole or
// not at all (false: the buffer has no room). Typed behind the furthest
// frame of the take, it starts a new branch: what the take held after
// this frame (logged keys, scripted keys of later frames, snapshots) goes.
bool type_live(Timeline& timeline, std::string_view codes);

// A new take: back to frame 1 with an empty key log and no scripted keys.
// Returns the frame on screen (0 if the show ended before its first frame).
uint64_t new_take(Timeline& timeline);

// The take as a key file holds it: every byte that entered, by frame.
KeyLog key_log(const Timeline& timeline);

// What the take says of itself (with settings.checks): the memory and the
// checks of the frames up to the furthest one, which a run from frame 1
// with its keys gives again.
TakeHeader take_header(const Timeline& timeline);

}  // namespace korva
