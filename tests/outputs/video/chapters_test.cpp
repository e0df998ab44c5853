// Chapter marks in video files: every chapter that begins inside the
// recorded stretch, titled, at the time its first frame begins in the file,
// as FFmpeg's demuxers (and ffprobe) read them back.
#include <gtest/gtest.h>

extern "C" {
#include <libavformat/avformat.h>
}

#include <cmath>
#include <filesystem>
#include <string>
#include <vector>

#include "core/pc/pc.h"
#include "outputs/chapter_marks.h"
#include "outputs/video/video_writer.h"
#include "player/chapters.h"
#include "support/program.h"
#include "support/temp_dir.h"

namespace korva {
namespace {

namespace fs = std::filesystem;
using testing::TempDir;

struct Mark {
    double start = 0, end = 0;  // seconds
    std::string title;
};

// The chapters as a player reads them, and the file's duration.
std::vector<Mark> read_marks(const fs::path& path, double* duration = nullptr) {
    AVFormatContext* f = nullptr;
    std::vector<Mark> marks;
    if (avformat_open_input(&f, path.c_str(), nullptr, nullptr) < 0) {
        ADD_FAILURE() << "cannot open " << path;
        return marks;
    }
    avformat_find_stream_info(f, nullptr);
    for (unsigned i = 0; i < f->nb_chapters; ++i) {
        const AVChapter* c = f->chapters[i];
        const AVDictionaryEntry* t = av_dict_get(c->metadata, "title", nullptr, 0);
        marks.push_back({double(c->start) * av_q2d(c->time_base),
                         double(c->end) * av_q2d(c->time_base), t ? t->value : ""});
    }
    if (duration != nullptr) *duration = double(f->duration) / AV_TIME_BASE;
    avformat_close_input(&f);
    return marks;
}

// Where video frame j begins.
double frame_start(uint64_t j) {
    return double(j) * kVideoRateDen / kVideoRateNum;
}

constexpr double kExact = 1e-6;  // seconds: Matroska keeps nanoseconds

// A full decode that FFmpeg finds nothing to say about.
void expect_clean_decode(const fs::path& path) {
    if (!testing::have_program("ffmpeg")) return;
    const auto r = testing::run_command(
        {"ffmpeg", "-v", "warning", "-nostdin", "-i", path.string(), "-f", "null", "-"});
    EXPECT_EQ(r.status, 0) << path;
    EXPECT_EQ(r.err, "") << path;
}

// A headless run writing `path`; the lossy pictures small, as their size has
// nothing to do with the chapters.
std::vector<std::string> video_args(const fs::path& path, std::vector<std::string> args) {
    args.insert(args.end(), {"--headless", "--quiet", "--video", path.string()});
    if (path.extension() != ".mkv") args.insert(args.end(), {"--video-size", "320x240"});
    return args;
}

TEST(VideoChapters, FramesOneTo3000CarryEveryChapterThatBeginsInThemAtItsTime) {
    const std::vector<Chapter> chapters = find_chapters();
    TempDir dir;
    for (const char* name : {"show.mkv", "show.mp4"}) {
        SCOPED_TRACE(name);
        const fs::path path = dir.path() / name;
        const auto run = testing::run(video_args(path, {"--frames", "3000"}));
        ASSERT_EQ(run.status, 0) << run.err;
        double duration = 0;
        const std::vector<Mark> marks = read_marks(path, &duration);
        std::size_t within = 0;
        for (const Chapter& c : chapters) within += c.frame <= 3000;
        ASSERT_EQ(marks.size(), within);
        for (std::size_t i = 0; i < marks.size(); ++i) {
            EXPECT_EQ(marks[i].title, chapters[i].title);
            // Frame 1 is the file's first frame, at 0.
            EXPECT_NEAR(marks[i].start, frame_start(chapters[i].frame - 1), kExact)
                << chapters[i].name;
            const double end = i + 1 < marks.size() ? marks[i + 1].start : frame_start(3000);
            EXPECT_NEAR(marks[i].end, end, kExact) << chapters[i].name;
        }
        expect_clean_decode(path);
        if (testing::have_program("ffprobe")) {
            // What ffprobe shows a user: the titles, in order.
            const auto probe = testing::run_command(
                {"ffprobe", "-v", "error", "-show_chapters", "-of", "csv=p=0", path.string()});
            ASSERT_EQ(probe.status, 0) << probe.err;
            const auto rows = testing::lines(probe.out);
            ASSERT_EQ(rows.size(), within);
            for (std::size_t i = 0; i < rows.size(); ++i) {
                EXPECT_EQ(rows[i].substr(rows[i].rfind(',') + 1), chapters[i].title);
            }
        }
    }
}

TEST(VideoChapters, AClipFromInsideAChapterMarksOnlyThoseThatBeginInIt) {
    const std::vector<Chapter> chapters = find_chapters();
    // From the typing of the credits to the first stars: the bands and the
    // brightening begin inside.
    const Chapter* title = chapter_named(chapters, "title");
    const Chapter* bands = chapter_named(chapters, "bands");
    const Chapter* stars = chapter_named(chapters, "stars");
    ASSERT_TRUE(title && bands && stars);
    const uint64_t from = bands->frame - 20;
    const uint64_t last = stars->frame + 30;
    std::vector<Chapter> inside;
    for (const Chapter& c : chapters) {
        if (c.frame >= from && c.frame <= last) inside.push_back(c);
    }
    ASSERT_GE(inside.size(), 3u);
    TempDir dir;
    for (const char* name : {"clip.mkv", "clip.webm", "clip.mp4", "clip.gif"}) {
        SCOPED_TRACE(name);
        const fs::path path = dir.path() / name;
        const auto run = testing::run(
            video_args(path, {"--from", std::to_string(from), "--frames", std::to_string(last)}));
        ASSERT_EQ(run.status, 0) << run.err;
        std::vector<Mark> marks = read_marks(path);
        const std::string ext = fs::path(name).extension();
        if (ext == ".gif") {
            EXPECT_TRUE(marks.empty());
            continue;
        }
        if (ext == ".mp4") {
            // The chapter on screen when the clip starts is marked from its
            // start: without it the first chapter that begins inside would
            // be read as starting at 0.
            ASSERT_FALSE(marks.empty());
            EXPECT_EQ(marks.front().title, title->title);
            EXPECT_EQ(marks.front().start, 0.0);
            marks.erase(marks.begin());
        }
        ASSERT_EQ(marks.size(), inside.size());
        for (std::size_t i = 0; i < marks.size(); ++i) {
            EXPECT_EQ(marks[i].title, inside[i].title);
            EXPECT_NEAR(marks[i].start, frame_start(inside[i].frame - from), kExact)
                << inside[i].name;
        }
        expect_clean_decode(path);
    }
}

TEST(VideoChapters, AtAnotherRateAChapterBeginsWithTheFirstPictureOfItsFrame) {
    const std::vector<Chapter> chapters = find_chapters();
    const Chapter* logo = chapter_named(chapters, "logo");
    const Chapter* pulse = chapter_named(chapters, "pulse");
    ASSERT_TRUE(logo && pulse);
    TempDir dir;
    for (const int rate : {30, 50}) {
        SCOPED_TRACE(rate);
        const fs::path path = dir.path() / ("rate" + std::to_string(rate) + ".mkv");
        const auto run =
            testing::run(video_args(path, {"--frames", std::to_string(pulse->frame + 5),
                                           "--video-rate", std::to_string(rate)}));
        ASSERT_EQ(run.status, 0) << run.err;
        const std::vector<Mark> marks = read_marks(path);
        ASSERT_EQ(marks.size(), 3u);
        for (std::size_t i = 0; i < 3; ++i) {
            // Picture k is at k / rate s and shows the frame on screen then:
            // the first at or after the frame's own start shows it.
            const uint64_t j = chapters[i].frame - 1;
            const uint64_t k = (j * kVideoRateDen * rate + kVideoRateNum - 1) / kVideoRateNum;
            EXPECT_NEAR(marks[i].start, double(k) / rate, kExact) << chapters[i].name;
            EXPECT_GE(marks[i].start + kExact, frame_start(j));
            EXPECT_LT(marks[i].start, frame_start(j) + 1.0 / rate);
        }
        expect_clean_decode(path);
    }
}

// A frame of flat colour, as a recording in the window gets it.
struct Flat {
    std::vector<uint8_t> visible = std::vector<uint8_t>(kDisplayBytes, 3);
    std::vector<uint8_t> dac = std::vector<uint8_t>(kDacEntries * 3, 40);
};

TEST(VideoChapters, ARecordingThatSeeksMarksAChapterWhereItFirstBeganThere) {
    const std::vector<Chapter> chapters = {{"a", "Chapter A", 3}, {"b", "Chapter B", 6}};
    struct Case {
        const char* name;
        std::vector<uint64_t> frames;  // the show's frames, as they go into the video
        std::vector<Mark> marks;       // in video frames; a start of -1: the file's start
    };
    const Case cases[] = {
        // Played on, then back over A's start (a seek), then on past B's.
        {"seek.mkv", {1, 2, 3, 4, 2, 3, 4, 5, 6, 7}, {{2, 8, "Chapter A"}, {8, 10, "Chapter B"}}},
        // Begun inside A, jumped over B's start: A goes on from before the
        // video (marked in an .mp4 file only), B never began in it.
        {"jump.mkv", {4, 5, 7, 8}, {}},
        {"jump.mp4", {4, 5, 7, 8}, {{-1, 4, "Chapter A"}}},
        // B's first frame is the last frame: it lasts that one frame.
        {"end.mp4", {3, 4, 5, 6}, {{-1, 3, "Chapter A"}, {3, 4, "Chapter B"}}},
    };
    TempDir dir;
    Flat f;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path path = dir.path() / c.name;
        std::string error;
        const VideoFormat format = *video_format_of_path(c.name);
        auto w = VideoWriter::start({path.string(), format, {320, 240}, false, 0}, error);
        ASSERT_NE(w, nullptr) << error;
        ChapterMarks marks = make_chapter_marks(chapters);
        for (const uint64_t n : c.frames) {
            mark_chapter_start(marks, *w, n);
            ASSERT_EQ(w->add_frame(f.visible.data(), f.dac.data(), {}), VideoAdd::kQueued);
        }
        ASSERT_TRUE(w->wait(error)) << error;
        const std::vector<Mark> got = read_marks(path);
        ASSERT_EQ(got.size(), c.marks.size());
        for (std::size_t i = 0; i < got.size(); ++i) {
            EXPECT_EQ(got[i].title, c.marks[i].title);
            const double start = c.marks[i].start < 0 ? 0 : frame_start(uint64_t(c.marks[i].start));
            EXPECT_NEAR(got[i].start, start, kExact) << i;
            EXPECT_NEAR(got[i].end, frame_start(uint64_t(c.marks[i].end)), kExact) << i;
        }
    }
}

}  // namespace
}  // namespace korva
