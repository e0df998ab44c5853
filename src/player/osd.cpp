/*
 * Keeps the list of on-screen messages and works out from the time passed in which of them show,
 * and how strongly. osd_post adds to the list and osd_view reads it without changing it, leaving
 * out messages that have faded, so a late osd_expire changes nothing on screen. osd_next_change
 * uses the same hold and fade steps as osd_alpha, so a presenter can sleep until the picture
 * really differs.
 */
#include "player/osd.h"

#include <algorithm>
#include <utility>

#include "core/pc/pc.h"
#include "player/commands.h"

namespace korva {

namespace {

// The fade is drawn in this many steps (a presenter that is not drawing
// frames anyway, while paused, redraws for each).
constexpr int64_t kFadeSteps = 16;

bool one_line(OsdSlot slot) {
    return slot == OsdSlot::kPosition || slot == OsdSlot::kLevel;
}

bool gone(const OsdMessage& m, int64_t now_ns) {
    return now_ns - m.posted_ns >= kOsdHoldNs + kOsdFadeNs;
}

}  // namespace

void osd_post(OsdState& osd, OsdSlot slot, std::string text, int64_t now_ns) {
    if (one_line(slot)) osd_clear(osd, slot);
    osd.messages.push_back({slot, std::move(text), now_ns});
    // Of the stacked ones, only those that can still be shown are kept.
    auto stacked = static_cast<std::size_t>(
        std::count_if(osd.messages.begin(), osd.messages.end(),
                      [](const OsdMessage& m) { return !one_line(m.slot); }));
    // The oldest stacked message goes first, so a fifth notice pushes out the first. Position and
    // level lines are passed over and do not count. erase returns the next element, hence no step
    // forward in that branch.
    for (auto it = osd.messages.begin(); it != osd.messages.end() && stacked > kOsdMaxNotices;) {
        if (!one_line(it->slot)) {
            it = osd.messages.erase(it);
            --stacked;
        } else {
            ++it;
        }
    }
}

void osd_clear(OsdState& osd, OsdSlot slot) {
    std::erase_if(osd.messages, [slot](const OsdMessage& m) { return m.slot == slot; });
}

void osd_expire(OsdState& osd, int64_t now_ns) {
    std::erase_if(osd.messages, [now_ns](const OsdMessage& m) { return gone(m, now_ns); });
}

uint8_t osd_alpha(int64_t posted_ns, int64_t now_ns) {
    const int64_t age = now_ns - posted_ns;
    if (age < kOsdHoldNs) return 255;
    if (age >= kOsdHoldNs + kOsdFadeNs) return 0;
    // Whole steps, so that a redraw at each step shows each one: the first
    // as soon as the hold is over, the last still faintly there.
    const int64_t step = (age - kOsdHoldNs) * kFadeSteps / kOsdFadeNs;
    // Dividing by one more than the number of steps keeps both ends visible as changes: step 0
    // gives 255 * 16 / 17 = 240, already below opaque, and step 15 gives 15, not yet gone.
    return static_cast<uint8_t>(255 * (kFadeSteps - step) / (kFadeSteps + 1));
}

OsdView osd_view(const OsdState& osd, int64_t now_ns) {
    OsdView view;
    view.recording = osd.recording;
    // The outer loop fixes the order, position above level, whichever was posted first.
    for (const OsdSlot slot : {OsdSlot::kPosition, OsdSlot::kLevel}) {
        for (const OsdMessage& m : osd.messages) {
            if (m.slot == slot && !gone(m, now_ns) && m.posted_ns <= now_ns) {
                view.lines.push_back({m.slot, m.text, osd_alpha(m.posted_ns, now_ns)});
            }
        }
    }
    std::vector<OsdLine> stacked;
    for (const OsdMessage& m : osd.messages) {
        if (!one_line(m.slot) && !gone(m, now_ns) && m.posted_ns <= now_ns) {
            stacked.push_back({m.slot, m.text, osd_alpha(m.posted_ns, now_ns)});
        }
    }
    // Counted after the faded messages are left out, so they take no place from those still
    // visible; what is skipped is the oldest.
    const std::size_t skip = stacked.size() > kOsdMaxNotices ? stacked.size() - kOsdMaxNotices : 0;
    view.lines.insert(view.lines.end(), stacked.begin() + static_cast<std::ptrdiff_t>(skip),
                      stacked.end());
    return view;
}

int64_t osd_next_change(const OsdState& osd, int64_t now_ns) {
    int64_t next = 0;
    // Keeps the earliest time that is still to come; 0 stands for none found yet.
    const auto consider = [&](int64_t t) {
        if (t > now_ns && (next == 0 || t < next)) next = t;
    };
    for (const OsdMessage& m : osd.messages) {
        const int64_t fade = m.posted_ns + kOsdHoldNs;
        if (now_ns < m.posted_ns) {
            consider(m.posted_ns);
        } else if (now_ns < fade) {
            consider(fade);
        } else if (!gone(m, now_ns)) {
            // The end of the current step, which is 31.25 ms long. At 40 ms into the fade, step 1
            // is showing, so the next change is step 2, at 62.5 ms. From the last step this gives
            // the moment the message is gone.
            const int64_t step = (now_ns - fade) * kFadeSteps / kOsdFadeNs + 1;
            consider(fade + step * kOsdFadeNs / kFadeSteps);
        }
    }
    return next;
}

std::string osd_position_text(std::string_view what, uint64_t frame) {
    std::string text(what);
    // An empty `what` leaves out its separator too, so the line then starts with "frame".
    if (!text.empty()) text += " \u00b7 ";
    text += "frame " + std::to_string(frame) + " \u00b7 " + format_show_time(retrace_time(frame));
    return text;
}

}  // namespace korva
