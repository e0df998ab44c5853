/*
 * Keeps a single terminal line up to date while a run of known length proceeds. make_progress
 * decides once whether the line is shown at all, and the other calls return early if it isn't. The
 * first progress_frame call only starts the clock; later ones redraw when the interval has passed,
 * and progress_end moves off the line if one was drawn.
 */
#include "frontends/headless/progress.h"

#include <unistd.h>

#include <algorithm>

namespace korva {

namespace {

// 1234567 as "1,234,567".
std::string grouped(uint64_t n) {
    std::string digits = std::to_string(n);
    std::string out;
    for (std::size_t i = 0; i < digits.size(); ++i) {
        // A comma goes in wherever the digits still to come are a multiple of three: 1234567 gets
        // one with 6 left and one with 3 left. The i > 0 test keeps 123 from starting with a
        // comma.
        if (i > 0 && (digits.size() - i) % 3 == 0) out += ',';
        out += digits[i];
    }
    return out;
}

// Seconds as "m:ss", or "h:mm:ss" from an hour on.
std::string clock_text(uint64_t seconds) {
    char text[32];
    const uint64_t h = seconds / 3600, m = seconds / 60 % 60, s = seconds % 60;
    if (h > 0) {
        std::snprintf(text, sizeof text, "%llu:%02llu:%02llu", static_cast<unsigned long long>(h),
                      static_cast<unsigned long long>(m), static_cast<unsigned long long>(s));
    } else {
        std::snprintf(text, sizeof text, "%llu:%02llu", static_cast<unsigned long long>(m),
                      static_cast<unsigned long long>(s));
    }
    return text;
}

}  // namespace

Progress make_progress(const Settings& options, std::FILE* to) {
    Progress p;
    p.to = to;
    p.stop = options.frames.value_or(0);
    p.on = p.stop != 0 && !options.quiet && to != nullptr && isatty(fileno(to)) == 1;
    return p;
}

std::string progress_line(uint64_t done, uint64_t total, int64_t elapsed_ns) {
    // At least 1, so the percentage never divides by zero; capping `done` next keeps total - done
    // from wrapping around.
    total = std::max<uint64_t>(total, 1);
    done = std::min(done, total);
    const uint64_t percent = done * 100 / total;
    std::string line =
        "frame " + grouped(done) + " of " + grouped(total) + " (" + std::to_string(percent) + "%)";
    if (elapsed_ns > 0 && done > 0) {
        const double seconds = static_cast<double>(elapsed_ns) / 1e9;
        const double rate = static_cast<double>(done) / seconds;
        line += ", " + grouped(static_cast<uint64_t>(rate + 0.5)) + " frames/s";
        // For example, 350 of 700 frames in 2 seconds is 175 frames/s, leaving 350 / 175 = 2
        // seconds, shown as 0:02. Adding 0.5 rounds to the nearest whole number.
        const double left = static_cast<double>(total - done) / rate;
        line += ", " + clock_text(static_cast<uint64_t>(left + 0.5)) + " left";
    }
    return line;
}

void progress_frame(Progress& p, uint64_t frame, int64_t now_ns) {
    if (!p.on) return;
    if (p.first == 0) {
        p.first = frame;
        p.started_ns = now_ns;
        p.next_ns = now_ns + kProgressIntervalNs;
        return;
    }
    // The last frame is drawn even inside the interval, so the line ends at 100%.
    if (now_ns < p.next_ns && frame < p.stop) return;
    p.next_ns = now_ns + kProgressIntervalNs;
    const uint64_t total = p.stop >= p.first ? p.stop - p.first + 1 : 1;
    const uint64_t done = frame >= p.first ? frame - p.first + 1 : 0;
    // Carriage return, the line, and erase whatever an older line left.
    std::fprintf(p.to, "\r%s\x1b[K", progress_line(done, total, now_ns - p.started_ns).c_str());
    std::fflush(p.to);
    p.drawn = true;
}

void progress_end(Progress& p) {
    if (!p.on || !p.drawn) return;
    std::fputc('\n', p.to);
    std::fflush(p.to);
    p.drawn = false;
}

}  // namespace korva
