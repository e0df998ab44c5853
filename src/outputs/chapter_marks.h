// The chapter marks of a video: before a frame goes into it, the chapter
// that begins on that frame is marked there, the first time only (a seek
// back in the window may play a chapter's first frame into a recording
// again; a seek past one leaves it unmarked, as it never began there).
#pragma once

#include <cstdint>
#include <vector>

#include "outputs/video/video_writer.h"
#include "player/chapters.h"

namespace korva {

struct ChapterMarks {
    std::vector<Chapter> chapters;
    std::vector<bool> marked;  // by chapter, for the video being written
    bool started = false;      // the video has had a frame
};

ChapterMarks make_chapter_marks(std::vector<Chapter> chapters);

// Another video begins: nothing is marked in it yet.
void restart_chapter_marks(ChapterMarks& marks);

// Frame `number` goes into `video` next. On the video's first frame, the
// chapter on screen is marked as continued unless it begins there.
void mark_chapter_start(ChapterMarks& marks, VideoWriter& video, uint64_t number);

}  // namespace korva
