#include "player/chapters.h"

#include <algorithm>
#include <memory>

#include "core/balls/ball_controls.h"
#include "player/commands.h"
#include "player/keys.h"

namespace korva {

namespace {

struct ChapterInfo {
    std::string_view name;
    std::string_view title;
    ShowPhase phase;     // the chapter begins with this phase of the script
    bool balls = false;  // ... or with the first frame of it that shows the ball object
};

constexpr ChapterInfo kChapters[kChapterCount] = {
    {"welcome", "The welcome line is typed", ShowPhase::A},
    {"logo", "The logo zooms in", ShowPhase::B},
    {"pulse", "The welcome line pulses and fades", ShowPhase::C},
    {"title", "Title and credits are typed", ShowPhase::D},
    {"bands", "The red bands fade in", ShowPhase::E},
    {"brighten", "The text brightens", ShowPhase::F},
    {"stars", "The stars appear", ShowPhase::G},
    {"main", "The logo rises and the scroller runs", ShowPhase::H},
    {"balls", "The ball object appears (steering starts)", ShowPhase::H, true},
};

constexpr std::array<std::string_view, kChapterCount> kNames = [] {
    std::array<std::string_view, kChapterCount> names{};
    for (std::size_t i = 0; i < kChapterCount; ++i) names[i] = kChapters[i].name;
    return names;
}();

// Far more than the show needs to begin its last chapter (about 1,700).
constexpr uint64_t kScanLimit = 1 << 20;

}  // namespace

std::span<const std::string_view> chapter_names() {
    return kNames;
}

void scan_frame(ChapterScan& scan, const Show& show) {
    const uint64_t frame = current_frame(show).number;
    const ShowPhase phase = frame_phase(show);
    for (std::size_t i = 0; i < kChapterCount; ++i) {
        const ChapterInfo& c = kChapters[i];
        if (scan.frames[i] != 0 || c.phase != phase) continue;
        if (!c.balls || scan.balls_coming) scan.frames[i] = frame;
    }
    // The main loop stops right after its wait; the rest of that pass draws
    // the ball object when balls_active is set (the pass's three tests of it
    // agree, as only its last step sets it), and the pass's next wait is
    // the next frame. So the frame after the first stop with balls_active
    // set is the first one that shows the ball object.
    scan.balls_coming = phase == ShowPhase::H && show.controls.balls_active == kFlagSet;
}

bool scan_complete(const ChapterScan& scan) {
    return std::all_of(scan.frames.begin(), scan.frames.end(), [](uint64_t f) { return f != 0; });
}

std::vector<Chapter> scanned_chapters(const ChapterScan& scan) {
    const auto met = static_cast<std::size_t>(
        std::count_if(scan.frames.begin(), scan.frames.end(), [](uint64_t f) { return f != 0; }));
    std::vector<Chapter> chapters(met);
    std::size_t at = 0;
    for (std::size_t i = 0; i < kChapterCount; ++i) {
        if (scan.frames[i] != 0)
            chapters[at++] = {kChapters[i].name, kChapters[i].title, scan.frames[i]};
    }
    return chapters;
}

std::vector<Chapter> find_chapters() {
    auto show = std::make_unique<Show>();
    ChapterScan scan;
    for (uint64_t n = 0; n < kScanLimit && !scan_complete(scan); ++n) {
        if (step_frame(*show).kind == StepKind::kExit) break;
        scan_frame(scan, *show);
    }
    return scanned_chapters(scan);
}

const Chapter* chapter_named(std::span<const Chapter> chapters, std::string_view name) {
    const auto it = std::find_if(chapters.begin(), chapters.end(),
                                 [name](const Chapter& c) { return c.name == name; });
    return it == chapters.end() ? nullptr : &*it;
}

std::optional<uint64_t> chapter_start_named(std::string_view name) {
    if (std::find(kNames.begin(), kNames.end(), name) == kNames.end()) return std::nullopt;
    const std::vector<Chapter> chapters = find_chapters();
    const Chapter* c = chapter_named(chapters, name);
    if (c == nullptr) return std::nullopt;
    return c->frame;
}

std::string chapter_name_list() {
    std::string list;
    for (const std::string_view name : kNames) {
        if (!list.empty()) list += ", ";
        list += name;
    }
    return list;
}

std::optional<uint64_t> parse_start_frame(std::string_view text, std::string& error) {
    if (const auto start = chapter_start_named(text)) return start;
    if (const auto frame = parse_frame_number(text, error)) return frame;
    // "'x' is not a whole number from 1 to N" goes on:
    error += ", nor a chapter (";
    error += chapter_name_list();
    error += ')';
    return std::nullopt;
}

const Chapter* chapter_at(std::span<const Chapter> chapters, uint64_t frame) {
    const Chapter* at = nullptr;
    for (const Chapter& c : chapters) {
        if (c.frame <= frame) at = &c;
    }
    return at;
}

std::optional<uint64_t> next_chapter_frame(std::span<const Chapter> chapters, uint64_t frame) {
    for (const Chapter& c : chapters) {
        if (c.frame > frame) return c.frame;
    }
    return std::nullopt;
}

uint64_t previous_chapter_frame(std::span<const Chapter> chapters, uint64_t frame) {
    const Chapter* at = chapter_at(chapters, frame);
    if (at == nullptr) return frame;
    if (frame - at->frame > kChapterBackFrames || at == chapters.data()) return at->frame;
    return (at - 1)->frame;
}

std::string chapter_list_text(std::span<const Chapter> chapters) {
    std::size_t frame_width = 0;
    std::size_t time_width = 0;
    std::size_t name_width = 0;
    for (const Chapter& c : chapters) {
        frame_width = std::max(frame_width, std::to_string(c.frame).size());
        time_width = std::max(time_width, format_show_time(retrace_time(c.frame)).size());
        name_width = std::max(name_width, c.name.size());
    }
    const auto pad_left = [](std::string text, std::size_t width) {
        return std::string(width - std::min(width, text.size()), ' ') + text;
    };
    std::string text;
    for (const Chapter& c : chapters) {
        text += pad_left(std::to_string(c.frame), frame_width) + "  ";
        text += pad_left(format_show_time(retrace_time(c.frame)), time_width) + "  ";
        text += c.name;
        text += std::string(name_width - c.name.size(), ' ') + "  ";
        text += c.title;
        text += '\n';
    }
    return text;
}

}  // namespace korva
