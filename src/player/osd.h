// The on-screen display: short messages over the picture, in full screen
// too, where the title bar cannot be seen: pause with the frame and its
// time, steps and seeks, recordings, saved files, speed and volume, and
// captures that failed. Each shows for two seconds and then fades out; REC
// stays in a corner while a video records.
//
// A plain record that the frontend posts to, with the wall time passed in
// (nothing here reads a clock); each presenter draws what osd_view gives, at
// the display's own resolution. None of it ever enters a frame, so it is
// in no recording and no screenshot.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace korva {

// Where a message goes. A slot of one line shows only its newest message;
// the notices stack, newest last.
enum class OsdSlot : uint8_t {
    kPosition,  // pause, steps, seeks, a new take: the frame and its time (one line)
    kLevel,     // speed and volume (one line)
    kNotice,    // recordings started and stopped, files saved, looks (stacked)
    kError,     // what failed: a capture, a setting (stacked with the notices)
};

struct OsdMessage {
    OsdSlot slot = OsdSlot::kNotice;
    std::string text;
    int64_t posted_ns = 0;
};

inline constexpr int64_t kOsdHoldNs = 2'000'000'000;  // fully shown
inline constexpr int64_t kOsdFadeNs = 500'000'000;    // then fading out
inline constexpr std::size_t kOsdMaxNotices = 4;      // notices and errors on screen at once

struct OsdState {
    std::vector<OsdMessage> messages;  // in the order posted
    bool recording = false;            // REC in the corner
};

// Shows `text` in `slot` from `now_ns` on; in a one-line slot it replaces
// what was there.
void osd_post(OsdState& osd, OsdSlot slot, std::string text, int64_t now_ns);
// Takes the messages of a slot off at once (the pause line on resuming).
void osd_clear(OsdState& osd, OsdSlot slot);
// Drops the messages that have faded out.
void osd_expire(OsdState& osd, int64_t now_ns);

struct OsdLine {
    OsdSlot slot = OsdSlot::kNotice;
    std::string_view text;  // into the state: valid until it changes
    uint8_t alpha = 255;    // 255 opaque, fading to 0
    friend bool operator==(const OsdLine&, const OsdLine&) = default;
};

// What the display shows at `now_ns`: the position line, the level line,
// then the newest notices and errors (at most kOsdMaxNotices), oldest
// first; REC when recording.
struct OsdView {
    std::vector<OsdLine> lines;
    bool recording = false;
    bool empty() const { return lines.empty() && !recording; }
    friend bool operator==(const OsdView&, const OsdView&) = default;
};
OsdView osd_view(const OsdState& osd, int64_t now_ns);

// When what osd_view shows changes next without anything posted (a message
// starts fading or has faded one more step); 0 when it will not.
int64_t osd_next_change(const OsdState& osd, int64_t now_ns);

// The opacity of a message posted at `posted_ns`, at `now_ns`.
uint8_t osd_alpha(int64_t posted_ns, int64_t now_ns);

// The position line: "Paused · frame 3000 · 0:42.81"; `what` first when
// it is not empty.
std::string osd_position_text(std::string_view what, uint64_t frame);

}  // namespace korva
