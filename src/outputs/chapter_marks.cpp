/*
 * Tells the video writer where chapters begin, keeping one flag per chapter for the current video;
 * restart_chapter_marks must run before another video reuses the marks.
 */
#include "outputs/chapter_marks.h"

#include <utility>

namespace korva {

ChapterMarks make_chapter_marks(std::vector<Chapter> chapters) {
    ChapterMarks marks{std::move(chapters), {}};
    restart_chapter_marks(marks);
    return marks;
}

void restart_chapter_marks(ChapterMarks& marks) {
    marks.marked.assign(marks.chapters.size(), false);
    marks.started = false;
}

void mark_chapter_start(ChapterMarks& marks, VideoWriter& video, uint64_t number) {
    if (!marks.started) {
        marks.started = true;
        const Chapter* on = chapter_at(marks.chapters, number);
        // A chapter beginning on this very frame is left to the loop below, or it would be marked
        // twice.
        if (on != nullptr && on->frame != number) video.mark_chapter(on->title, true);
    }
    for (std::size_t i = 0; i < marks.chapters.size() && i < marks.marked.size(); ++i) {
        if (marks.chapters[i].frame != number || marks.marked[i]) continue;
        marks.marked[i] = true;
        video.mark_chapter(marks.chapters[i].title);
    }
}

}  // namespace korva
