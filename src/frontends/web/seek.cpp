/*
 * Keeps deep copies of a run at intervals beside a log of typed bytes, so a past frame is rebuilt
 * from a copy plus replayed keys. reset_timeline must come first, since it plants the frame 0
 * snapshot the lookups rely on. Snapshots and log stay ascending by frame, which the binary
 * searches need.
 */
#include "frontends/web/seek.h"

#include <algorithm>

namespace korva {

void reset_timeline(SeekTimeline& timeline, const PlayerRun& start) {
    timeline.interval = kSnapshotInterval;
    timeline.snapshots.clear();
    timeline.snapshots.push_back(SeekSnapshot{0, std::make_unique<PlayerRun>(start)});
    timeline.log.clear();
}

void note_before_step(SeekTimeline& timeline, const PlayerRun& run, uint64_t frame) {
    if (frame == 0 || frame % timeline.interval != 0) return;
    // Frames stepped through again after going back already have their snapshot; adding another
    // would break the ascending order.
    if (!timeline.snapshots.empty() && timeline.snapshots.back().frame >= frame) return;
    timeline.snapshots.push_back(SeekSnapshot{frame, std::make_unique<PlayerRun>(run)});
    if (timeline.snapshots.size() <= timeline.max_snapshots) return;
    // Too many: keep every other one (frame 0 always stays).
    timeline.interval *= 2;
    const uint64_t interval = timeline.interval;
    // With the defaults, the 41st snapshot (frame 28000) doubles the interval to 1400 and leaves
    // 21.
    std::erase_if(timeline.snapshots,
                  [interval](const SeekSnapshot& s) { return s.frame % interval != 0; });
}

void log_typed(SeekTimeline& timeline, uint64_t frame, std::string_view bytes) {
    if (bytes.empty()) return;
    std::erase_if(timeline.log, [frame](const TypedText& t) { return t.frame > frame; });
    // A snapshot of this frame or later holds a run without these bytes.
    std::erase_if(timeline.snapshots,
                  [frame](const SeekSnapshot& s) { return s.frame != 0 && s.frame >= frame; });
    // One entry per frame: a second key in the same frame extends the first's bytes.
    if (!timeline.log.empty() && timeline.log.back().frame == frame) {
        timeline.log.back().bytes += bytes;
    } else {
        timeline.log.push_back(TypedText{frame, std::string(bytes)});
    }
}

// The pointer goes into the log, so it holds only until the log next changes.
const std::string* logged_bytes(const SeekTimeline& timeline, uint64_t frame) {
    const auto it = std::lower_bound(timeline.log.begin(), timeline.log.end(), frame,
                                     [](const TypedText& t, uint64_t f) { return t.frame < f; });
    if (it == timeline.log.end() || it->frame != frame) return nullptr;
    return &it->bytes;
}

const SeekSnapshot& snapshot_before(const SeekTimeline& timeline, uint64_t frame) {
    // The first snapshot is of frame 0, so one always qualifies.
    auto it = std::upper_bound(timeline.snapshots.begin(), timeline.snapshots.end(), frame,
                               [](uint64_t f, const SeekSnapshot& s) { return f < s.frame; });
    // With snapshots at 0, 700 and 1400, frame 1399 gives 700 and frame 1400 gives 1400.
    return *(it - 1);
}

std::size_t snapshot_bytes(const SeekTimeline& timeline) {
    std::size_t total = 0;
    for (const SeekSnapshot& s : timeline.snapshots) {
        total += sizeof(PlayerRun) + s.run->show.pc.conventional.capacity();
    }
    return total;
}

}  // namespace korva
