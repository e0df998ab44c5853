#include "player/timeline.h"

#include <algorithm>
#include <utility>

#include "player/checksum.h"

namespace korva {

namespace {

std::unique_ptr<Show> fresh_show(const TimelineSettings& settings) {
    auto show = std::make_unique<Show>(settings.memory_kib);
    record_speaker(*show, settings.sound);
    return show;
}

// Index of the logged entry of `frame`, or where it would go.
std::size_t log_index(const Timeline& t, uint64_t frame) {
    const auto it = std::lower_bound(t.log.begin(), t.log.end(), frame,
                                     [](const LoggedKeys& k, uint64_t f) { return k.frame < f; });
    return static_cast<std::size_t>(it - t.log.begin());
}

// The keys of the frame just stepped to: the feed's, then the live ones
// the log holds for it. Whatever the feed gives is logged the first time.
void enter_frame_keys(Timeline& t, uint64_t frame) {
    std::string entered;
    feed_keys(t.feed, *t.show, frame, &entered);
    const std::size_t at = log_index(t, frame);
    if (at < t.log.size() && t.log[at].frame == frame) {
        const LoggedKeys& logged = t.log[at];
        // The live keys entered at this frame before, into a buffer that
        // stood exactly as it stands now, so each of them fits again.
        for (std::size_t i = logged.scripted; i < logged.bytes.size(); ++i) {
            type_key(*t.show, static_cast<uint8_t>(logged.bytes[i]));
        }
    } else if (!entered.empty()) {
        const std::size_t scripted = entered.size();
        t.log.insert(t.log.begin() + static_cast<std::ptrdiff_t>(at),
                     LoggedKeys{frame, std::move(entered), scripted});
    }
}

void take_snapshot(Timeline& t, uint64_t frame) {
    Snapshot snap;
    snap.frame = frame;
    snap.show = std::make_unique<Show>(*t.show);
    snap.feed = t.feed.place;
    snap.sound = t.sound;
    t.snapshots.push_back(std::move(snap));
    if (t.snapshots.size() <= t.settings.max_snapshots) return;
    // Thinning: keep the show before frame 1 and every snapshot on the
    // doubled interval.
    const uint64_t wider = t.interval * 2;
    std::erase_if(t.snapshots, [wider](const Snapshot& s) { return s.frame % wider != 0; });
    t.interval = wider;
}

void restore(Timeline& t, const Snapshot& snap) {
    *t.show = *snap.show;
    t.feed.place = snap.feed;
    t.sound = snap.sound;
    t.sample_count = 0;
    t.exited = false;
    if (snap.frame != 0) enter_frame_keys(t, snap.frame);
}

// Drops what the take held after `frame`: a new branch starts there.
void cut_after(Timeline& t, uint64_t frame) {
    std::erase_if(t.log, [frame](const LoggedKeys& k) { return k.frame > frame; });
    std::erase_if(t.snapshots, [frame](const Snapshot& s) { return s.frame > frame; });
    // The feed has taken only entries of frames up to this one, and so had
    // it at every snapshot kept: its position stays valid.
    std::erase_if(t.feed.script, [frame](const TypedText& k) { return k.frame > frame; });
    t.reached = frame;
    t.last_frame.reset();
    if (t.settings.checks) {
        // The show is on `frame`: the new branch's furthest frame.
        std::erase_if(t.checks, [frame](const TakeCheck& c) { return c.frame > frame; });
        const FrameView f = current_frame(*t.show);
        t.furthest = {frame, frame_checksum(f.visible, f.dac)};
    }
}

void reset_take(Timeline& t) {
    t.show = fresh_show(t.settings);
    t.sound = SoundGenerator{};
    t.sample_count = 0;
    t.log.clear();
    t.snapshots.clear();
    t.interval = std::max<uint64_t>(t.settings.snapshot_interval, 1);
    t.reached = 0;
    t.last_frame.reset();
    t.exited = false;
    t.checks.clear();
    t.furthest = {};
    take_snapshot(t, 0);
}

}  // namespace

Timeline make_timeline(TimelineSettings settings) {
    Timeline t;
    t.settings = std::move(settings);
    t.settings.max_snapshots = std::max<std::size_t>(t.settings.max_snapshots, 2);
    t.feed = make_key_feed(std::move(t.settings.scripted));
    t.settings.scripted.clear();
    t.samples.assign(kMaxSamplesPerFrame, 0);
    reset_take(t);
    return t;
}

uint64_t timeline_frame(const Timeline& t) {
    return current_frame(*t.show).number;
}

Step play_frame(Timeline& t) {
    const Step step = step_frame(*t.show);
    t.sample_count = t.settings.sound ? render_show_sound(t.sound, *t.show, t.samples) : 0;
    if (step.kind == StepKind::kExit) {
        t.exited = true;
        t.last_frame = timeline_frame(t);
        return step;
    }
    if (t.settings.snapshots && step.frame % t.interval == 0 &&
        step.frame > t.snapshots.back().frame) {
        take_snapshot(t, step.frame);
    }
    if (t.settings.checks && step.frame > t.reached) {
        const FrameView f = current_frame(*t.show);
        t.furthest = {step.frame, frame_checksum(f.visible, f.dac)};
        if (step.frame % kTakeCheckFrames == 0) t.checks.push_back(t.furthest);
    }
    enter_frame_keys(t, step.frame);
    t.reached = std::max(t.reached, step.frame);
    return step;
}

uint64_t seek_to(Timeline& t, uint64_t frame) {
    if (t.last_frame) {
        if (*t.last_frame == 0) return timeline_frame(t);  // the show never showed a frame
        frame = std::min(frame, *t.last_frame);
    }
    frame = std::max<uint64_t>(frame, 1);
    const uint64_t now = timeline_frame(t);
    if (frame == now && !t.exited) return now;
    // The latest snapshot at or before the target; the first one is frame 0.
    const auto after = std::upper_bound(t.snapshots.begin(), t.snapshots.end(), frame,
                                        [](uint64_t f, const Snapshot& s) { return f < s.frame; });
    const Snapshot& from = *(after - 1);
    // Playing on from the frame on screen is as good when no snapshot lies
    // between it and the target.
    if (t.exited || now > frame || from.frame > now) restore(t, from);
    while (timeline_frame(t) < frame) {
        if (play_frame(t).kind == StepKind::kExit) return seek_to(t, *t.last_frame);
    }
    t.sample_count = 0;
    return timeline_frame(t);
}

bool type_live(Timeline& t, std::string_view codes) {
    const uint64_t frame = timeline_frame(t);
    if (t.exited || frame == 0 || codes.empty() || key_room(*t.show) < codes.size()) return false;
    if (frame < t.reached) cut_after(t, frame);
    for (const char c : codes) type_key(*t.show, static_cast<uint8_t>(c));
    const std::size_t at = log_index(t, frame);
    if (at < t.log.size() && t.log[at].frame == frame) {
        t.log[at].bytes += codes;
    } else {
        t.log.insert(t.log.begin() + static_cast<std::ptrdiff_t>(at),
                     LoggedKeys{frame, std::string(codes), 0});
    }
    return true;
}

uint64_t new_take(Timeline& t) {
    t.feed = make_key_feed({});
    reset_take(t);
    play_frame(t);
    t.sample_count = 0;
    return t.exited ? 0 : timeline_frame(t);
}

TakeHeader take_header(const Timeline& t) {
    TakeHeader header;
    header.memory_kib = t.settings.memory_kib;
    header.checks = t.checks;
    header.end = t.furthest;
    return header;
}

KeyLog key_log(const Timeline& t) {
    KeyLog log;
    log.reserve(t.log.size());
    for (const LoggedKeys& k : t.log) log_keys(log, k.frame, k.bytes);
    return log;
}

}  // namespace korva
