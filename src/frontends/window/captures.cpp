/*
 * Saves pictures, takes and videos while the show runs, leaving the slow work to the background. A
 * picture or take becomes a job with its own thread and its own data; a video goes to a writer
 * that moves from recording to closing when it stops. poll_captures must be called regularly: it
 * collects finished jobs and writers and turns their results into stderr lines, title notices and
 * on-screen notes. finish_captures ends everything and says whether any capture failed.
 */
#include "frontends/window/captures.h"

#include <cstdio>
#include <filesystem>

#include "core/app/core.h"
#include "core/pc/pc.h"
#include "outputs/capture_name.h"
#include "outputs/frame_outputs.h"
#include "outputs/key_file.h"
#include "outputs/png_frame.h"
#include "outputs/screenshot.h"

namespace korva {

namespace {

void note(const Captures& c, const std::string& text) {
    if (!c.quiet) std::fprintf(stderr, "%s: %s\n", kProgramName, text.c_str());
}

// The reason at the end of an error line ("cannot write PATH: REASON").
std::string reason_of(const std::string& text) {
    // The last ": " counts, so "cannot write a: b.png: disk full" gives "disk full"; a text
    // without one is returned whole.
    const auto colon = text.rfind(": ");
    return colon == std::string::npos ? text : text.substr(colon + 2);
}

// "saved x.png" as the on-screen display says it: "Saved x.png".
void note_on_screen(Captures& c, bool error, std::string text) {
    if (!text.empty() && text[0] >= 'a' && text[0] <= 'z')
        text[0] = static_cast<char>(text[0] - 32);
    c.notes.push_back({error, std::move(text)});
}

void report_error(Captures& c, const std::string& text, const std::string& title, int64_t now_ns) {
    std::fprintf(stderr, "%s: %s\n", kProgramName, text.c_str());
    // Stays set, so one failure makes finish_captures return false however many captures succeed
    // later.
    c.failed = true;
    c.notice = title + ": " + reason_of(text);
    c.notice_until_ns = now_ns + kCaptureNoticeNs;
    note_on_screen(c, true, c.notice);
}

// The paths of the files being written, which a new capture's name must not take.
std::vector<std::string> reserved_paths(const Captures& c) {
    std::vector<std::string> paths;
    // A job's file may not be on disk yet, so looking at the folder alone could hand two captures
    // the same name.
    for (const auto& job : c.shots) paths.push_back(job->path);
    return paths;
}

// A desktop folder is made when a capture first goes there.
bool make_folder(const std::string& path, std::string& error) {
    const std::filesystem::path dir = std::filesystem::path(path).parent_path();
    if (dir.empty()) return true;
    std::error_code ec;
    std::filesystem::create_directories(dir, ec);
    if (ec) error = "cannot create " + quote_path(dir.string()) + ": " + ec.message();
    // create_directories returns false for a folder that already exists, so ec decides, not the
    // return value.
    return !ec;
}

bool write_job(ScreenshotJob& j) {
    if (j.make_dir && !make_folder(j.path, j.error)) return false;
    switch (j.kind) {
        case ScreenshotJob::Kind::kScreenshot:
            return write_screenshot_png(j.path, j.visible.data(), j.dac.data(), kScreenshotWidth,
                                        kScreenshotHeight, j.error);
        case ScreenshotJob::Kind::kFrame:
            // The encoder of --record: the same bytes as its file of this frame.
            return write_frame_png(j.path, j.visible.data(), j.dac.data(), j.error);
        case ScreenshotJob::Kind::kTake:
            return save_key_file(j.path, j.take, j.header, j.error);
    }
    return false;
}

const char* failed_title(ScreenshotJob::Kind kind) {
    switch (kind) {
        case ScreenshotJob::Kind::kFrame:
            return "frame not saved";
        case ScreenshotJob::Kind::kTake:
            return "take not saved";
        default:
            return "screenshot failed";
    }
}

// Starts writing a job; it is collected by poll_captures.
void start_job(Captures& c, std::unique_ptr<ScreenshotJob> job, int64_t now_ns) {
    // The thread keeps this raw pointer: moving the unique_ptr into shots below leaves the job
    // itself at the same address.
    ScreenshotJob* j = job.get();
    try {
        job->thread = std::thread([j] {
            j->ok = write_job(*j);
            // Stored last: once poll_captures reads true, ok and error are final.
            j->done.store(true);
        });
    } catch (const std::system_error& e) {
        // No thread began, so the job is reported here and dies with this call, without reaching
        // shots.
        report_error(c, "cannot write " + job->path + ": " + e.what(), failed_title(job->kind),
                     now_ns);
        return;
    }
    c.shots.push_back(std::move(job));
}

// "saved NAME in FOLDER": the file and the folder it went to, by their names.
std::string saved_notice(const std::string& path) {
    const std::filesystem::path p(path);
    // "shots/x.png" gives "saved x.png in shots"; a bare "x.png" has no folder and gives "saved
    // x.png in the current folder".
    const std::string folder = p.parent_path().filename().string();
    return "saved " + p.filename().string() +
           (folder.empty() ? " in the current folder" : " in " + folder);
}

bool start_recording(Captures& c, const std::string& path, VideoFormat format, std::string& error) {
    c.recording = VideoWriter::start(
        {path, format, video_picture_size(format, c.size), true, 0, c.rate}, error);
    restart_chapter_marks(c.chapter_marks);
    return c.recording != nullptr;
}

// The recording is handed to the closing list, where it is finalised in
// the background.
void stop_recording(Captures& c) {
    if (!c.recording) return;
    c.recording->close();
    // Moving leaves c.recording null, so a new recording may start while this one is still being
    // finished.
    c.closing.push_back(std::move(c.recording));
}

void note_stopped(Captures& c, const VideoWriter& w) {
    note(c, "recording stopped, finishing " + w.settings().path);
    note_on_screen(c, false, "recording stopped");
}

void take_screenshot(Captures& c, const FrameView& frame, ScreenshotJob::Kind kind,
                     int64_t now_ns) {
    auto job = std::make_unique<ScreenshotJob>();
    job->kind = kind;
    job->make_dir = c.make_dirs;
    job->path = unused_capture_path(c.pictures_dir, local_time_now(), frame.number, "png",
                                    reserved_paths(c));
    // Copied, since the worker reads the picture after this call returns, when the caller may
    // already be making the next frame.
    job->visible.assign(frame.visible, frame.visible + kDisplayBytes);
    job->dac.assign(frame.dac, frame.dac + kDacEntries * 3);
    start_job(c, std::move(job), now_ns);
}

}  // namespace

bool open_captures(Captures& c, const Settings& options, std::string& error) {
    c.format = options.capture_format;
    c.size = options.video_size;
    c.rate = options.video_rate.value_or(VideoRate::kNative);
    c.quiet = options.quiet;
    if (!options.capture_dir.empty()) {
        c.pictures_dir = c.videos_dir = options.capture_dir;
        // A folder given in the options is prepared now, so a bad one is reported at the start
        // instead of at the first capture.
        return prepare_output_dir(options.capture_dir, "capture", error);
    }
    // The desktop's folders are checked when a capture goes there: one that
    // cannot be written to stops no show, and the capture says why.
    c.pictures_dir = options.pictures_dir;
    c.videos_dir = options.videos_dir;
    c.make_dirs = true;
    return true;
}

// kVideo toggles: it stops a running recording or starts one. The picture commands do nothing when
// the frame has no picture; a video can still be started then, as capture_frame skips such frames.
void capture_command(Captures& c, PlayerCommand command, const FrameView& frame, int64_t now_ns) {
    if (command == PlayerCommand::kScreenshot && frame.visible != nullptr) {
        take_screenshot(c, frame, ScreenshotJob::Kind::kScreenshot, now_ns);
    } else if (command == PlayerCommand::kFrameShot && frame.visible != nullptr) {
        take_screenshot(c, frame, ScreenshotJob::Kind::kFrame, now_ns);
    } else if (command == PlayerCommand::kVideo) {
        if (c.recording) {
            note_stopped(c, *c.recording);
            stop_recording(c);
            return;
        }
        const std::string path = unused_capture_path(c.videos_dir, local_time_now(), frame.number,
                                                     video_format_name(c.format));
        std::string error;
        // Made on the calling thread, before the writer starts; pictures and takes leave this to
        // their job.
        if (c.make_dirs && !make_folder(path, error)) {
            report_error(c, error, "cannot record", now_ns);
            return;
        }
        if (!start_recording(c, path, c.format, error)) {
            report_error(c, error, "cannot record", now_ns);
            return;
        }
        note(c, "recording " + path);
        note_on_screen(c, false, "recording " + std::filesystem::path(path).filename().string());
    }
}

// Goes the way of the screenshots: a job in shots, collected by poll_captures. The log and header
// are moved into the job, so the worker shares nothing with the caller.
void save_take(Captures& c, KeyLog take, TakeHeader header, uint64_t frame, int64_t now_ns) {
    auto job = std::make_unique<ScreenshotJob>();
    job->kind = ScreenshotJob::Kind::kTake;
    job->make_dir = c.make_dirs;
    job->path =
        unused_capture_path(c.videos_dir, local_time_now(), frame, "keys", reserved_paths(c));
    job->take = std::move(take);
    job->header = std::move(header);
    start_job(c, std::move(job), now_ns);
}

void capture_frame(Captures& c, const FrameView& frame, std::span<const int16_t> samples) {
    if (!c.recording || frame.visible == nullptr) return;
    mark_chapter_start(c.chapter_marks, *c.recording, frame.number);
    const VideoAdd added = c.recording->add_frame(frame.visible, frame.dac, samples);
    if (added == VideoAdd::kFull) {
        // Waiting would make the show stutter: the video ends here instead,
        // complete up to this frame.
        std::fprintf(stderr, "%s: the encoder could not keep up; recording stopped at frame %llu\n",
                     kProgramName, static_cast<unsigned long long>(frame.number));
        c.failed = true;
        note_on_screen(c, true, "the encoder could not keep up: recording stopped");
        stop_recording(c);
    } else if (added == VideoAdd::kFailed) {
        // The reason comes when the writer is collected.
        stop_recording(c);
    }
}

// For a writer the caller owns rather than c.recording. It joins the same closing list, so
// poll_captures reports it like the others; a null one is ignored.
void stop_recording(Captures& c, std::unique_ptr<VideoWriter> recording) {
    if (!recording) return;
    note_stopped(c, *recording);
    recording->close();
    c.closing.push_back(std::move(recording));
}

namespace {

// What became of a finished recording, in a line and in the title.
void report_video(Captures& c, const VideoWriter& w, const VideoResult& r, int64_t now_ns) {
    const std::string& path = w.settings().path;
    // kCut and kFailed go through report_error and so count as failures for finish_captures; an
    // empty recording does not.
    switch (r.end) {
        case VideoEnd::kSaved:
            note(c, "saved " + path);
            c.notice = saved_notice(path);
            c.notice_until_ns = now_ns + kCaptureNoticeNs;
            note_on_screen(c, false, c.notice);
            break;
        case VideoEnd::kCut:
            report_error(c, video_cut_note(w, r), "video cut short", now_ns);
            break;
        case VideoEnd::kEmpty:
            note(c, video_empty_note(w));
            c.notice = "nothing recorded";
            c.notice_until_ns = now_ns + kCaptureNoticeNs;
            note_on_screen(c, false, c.notice);
            break;
        case VideoEnd::kFailed:
            report_error(c, r.error, "video failed", now_ns);
            break;
    }
}

}  // namespace

void poll_captures(Captures& c, int64_t now_ns) {
    for (auto it = c.closing.begin(); it != c.closing.end();) {
        VideoWriter& w = **it;
        if (!w.done()) {
            ++it;
            continue;
        }
        report_video(c, w, w.finish(-1), now_ns);
        it = c.closing.erase(it);
    }
    // A recording whose writer failed on its own is collected too.
    if (c.recording && c.recording->done()) stop_recording(c);
    for (auto it = c.shots.begin(); it != c.shots.end();) {
        ScreenshotJob& j = **it;
        if (!j.done.load()) {
            ++it;
            continue;
        }
        // The worker has stored done, so this hardly waits. Without it, erasing the job would
        // destroy a joinable thread and end the program through std::terminate.
        j.thread.join();
        if (j.ok) {
            note(c, "saved " + j.path);
            c.notice = saved_notice(j.path);
            c.notice_until_ns = now_ns + kCaptureNoticeNs;
            note_on_screen(c, false, c.notice);
        } else {
            report_error(c, j.error, failed_title(j.kind), now_ns);
        }
        it = c.shots.erase(it);
    }
}

// Gives, for example, "Base - REC - saved x.png in shots". An old notice keeps its text and is
// hidden by the time test alone.
std::string capture_title(const Captures& c, const std::string& base, bool recording,
                          int64_t now_ns) {
    std::string title = base;
    if (c.recording || recording) title += " - REC";
    if (!c.notice.empty() && now_ns < c.notice_until_ns) title += " - " + c.notice;
    return title;
}

void hurry_captures(Captures& c) {
    if (c.recording) c.recording->hurry();
    for (auto& w : c.closing) w->hurry();
}

// The order matters: the last samples go in before the recording is closed, the writers are
// hurried before the first wait, and the jobs are joined before poll_captures collects them.
bool finish_captures(Captures& c, std::span<const int16_t> samples,
                     std::chrono::steady_clock::time_point deadline) {
    if (c.recording) {
        c.recording->add_samples(samples);
        stop_recording(c);
    }
    hurry_captures(c);
    for (auto& job : c.shots) {
        // Waits for as long as the write takes; the deadline applies only to the videos.
        if (job->thread.joinable()) job->thread.join();
        job->done.store(true);
    }
    // Nothing is shown any more: each recording is finished by the
    // deadline (or cut there), then reported.
    for (auto& w : c.closing) report_video(c, *w, w->finish(remaining_ms(deadline)), 0);
    // Emptied first, so that poll_captures finds only the joined jobs and does not report these
    // writers twice.
    c.closing.clear();
    poll_captures(c, 0);
    return !c.failed;
}

}  // namespace korva
