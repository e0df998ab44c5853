// Going back and forth in a run that the player steers live: snapshots of
// the run at intervals and the log of the keys the player typed, so that
// any frame can be reached again by restoring the nearest earlier snapshot
// and stepping on with the same keys.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "app/show.h"
#include "frontends/keys.h"
#include "frontends/sound.h"

namespace korva {

// Everything that decides what a run does next: the show, the scripted
// keys still to come, and the sound made so far; and every byte that has
// entered the keyboard buffer, by frame (what a key file of the run holds).
// A copy steps on exactly as the original does.
struct PlayerRun {
    Show show;
    KeyFeed keys;
    SoundGenerator sound;
    std::vector<TypedText> entered;
};

// A run as it stood at the end of frame `frame`: after that frame's keys
// entered and before the next step.
struct SeekSnapshot {
    uint64_t frame = 0;
    std::unique_ptr<PlayerRun> run;
};

// Snapshots are taken every `interval` frames. Past `max_snapshots` the
// interval doubles and every other one goes, so a long run keeps its memory
// bounded and any frame stays at most `interval` steps from a snapshot.
inline constexpr uint64_t kSnapshotInterval = 700;
inline constexpr std::size_t kMaxSnapshots = 40;

struct SeekTimeline {
    uint64_t interval = kSnapshotInterval;
    std::size_t max_snapshots = kMaxSnapshots;
    std::vector<SeekSnapshot> snapshots;  // by frame, ascending; the first is frame 0
    // The bytes the player typed live, by frame (ascending), each frame's in
    // the order they entered the keyboard buffer.
    std::vector<TypedText> log;
};

// Starts afresh from `start` (a run that has made no frame yet), with an
// empty log.
void reset_timeline(SeekTimeline& timeline, const PlayerRun& start);

// Called right before `run` steps on from its current frame: keeps a
// snapshot when that frame is due one.
void note_before_step(SeekTimeline& timeline, const PlayerRun& run, uint64_t frame);

// The player typed `bytes` (all of which entered the buffer) during frame
// `frame`: the log forgets everything typed after that frame (a new branch)
// and the snapshots that no longer hold, then keeps these bytes.
void log_typed(SeekTimeline& timeline, uint64_t frame, std::string_view bytes);

// The logged bytes of frame `frame`, or nothing.
const std::string* logged_bytes(const SeekTimeline& timeline, uint64_t frame);

// The latest snapshot at or before `frame`.
const SeekSnapshot& snapshot_before(const SeekTimeline& timeline, uint64_t frame);

// Bytes of memory the snapshots hold (an estimate: the shows' records and
// their emulated memory).
std::size_t snapshot_bytes(const SeekTimeline& timeline);

}  // namespace korva
