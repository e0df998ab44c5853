// The show's chapters: its phases as a viewer sees them, each named by one
// lower-case word, with a short title and the frame it begins on. The
// frames are not written down anywhere: they are found by stepping a show
// and watching where the script begins each phase (and where the ball
// object is first drawn). Typed keys never move them, as nothing the show
// reads from its keyboard changes its timing before ESC ends it.
//
// Portable: no window, no files, no clock.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/app/core.h"

namespace korva {

struct Chapter {
    std::string_view name;   // "logo"
    std::string_view title;  // "The logo zooms in"
    uint64_t frame = 0;      // the first frame of the chapter
};

inline constexpr std::size_t kChapterCount = 9;

// The chapters' names in the show's order.
std::span<const std::string_view> chapter_names();

// Watches a show as it steps: scan_frame after every step notes the
// chapters that begin on the frame just made.
struct ChapterScan {
    std::array<uint64_t, kChapterCount> frames{};  // 0: not met yet
    bool balls_coming = false;  // the rest of the pass on screen draws the ball object
};
void scan_frame(ChapterScan& scan, const Show& show);
bool scan_complete(const ChapterScan& scan);
// The chapters met so far, in the show's order.
std::vector<Chapter> scanned_chapters(const ChapterScan& scan);

// Steps a show of its own, without keys, until every chapter has begun.
std::vector<Chapter> find_chapters();

const Chapter* chapter_named(std::span<const Chapter> chapters, std::string_view name);

// The first frame of the chapter named `name` (a show is stepped to find
// it), or nothing when no chapter has that name (nothing is stepped then).
std::optional<uint64_t> chapter_start_named(std::string_view name);
// The names as a list for a message: "welcome, logo, ..., balls".
std::string chapter_name_list();

// Where a run starts (--from, the page's ?from=): a frame number from 1 to
// kMaxFrameNumber, or a chapter's name for its first frame. On failure,
// what is wrong with `text`, the chapters named.
std::optional<uint64_t> parse_start_frame(std::string_view text, std::string& error);
// The chapter `frame` lies in (null before the first one begins).
const Chapter* chapter_at(std::span<const Chapter> chapters, uint64_t frame);

// Where PageDown goes from `frame`: the first frame of the next chapter
// (nothing after the last chapter has begun).
std::optional<uint64_t> next_chapter_frame(std::span<const Chapter> chapters, uint64_t frame);

// Where PageUp goes from `frame`: the start of the chapter on screen, or,
// within kChapterBackFrames of that start, the start of the one before (so
// that pressing it again while the show plays goes on back).
inline constexpr uint64_t kChapterBackFrames = 70;  // a second of the show
uint64_t previous_chapter_frame(std::span<const Chapter> chapters, uint64_t frame);

// The text of --chapters: "FRAME  M:SS.cc  NAME  TITLE" a chapter, aligned.
std::string chapter_list_text(std::span<const Chapter> chapters);

}  // namespace korva
