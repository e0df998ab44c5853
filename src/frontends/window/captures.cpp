#include "frontends/window/captures.h"

#include <cstdio>
#include <filesystem>

#include "core/app/core.h"
#include "core/pc/pc.h"
#include "outputs/capture_name.h"
#include "outputs/frame_outputs.h"
#include "outputs/screenshot.h"

namespace korva {

namespace {

void note(const Captures& c, const std::string& text) {
    if (!c.quiet) std::fprintf(stderr, "%s: %s\n", kProgramName, text.c_str());
}

// "saved x.png" as the on-screen display says it: "Saved x.png".
void note_on_screen(Captures& c, bool error, std::string text) {
    if (!text.empty() && text[0] >= 'a' && text[0] <= 'z')
        text[0] = static_cast<char>(text[0] - 32);
    c.notes.push_back({error, std::move(text)});
}

void report_error(Captures& c, const std::string& text, const std::string& title, int64_t now_ns) {
    std::fprintf(stderr, "%s: %s\n", kProgramName, text.c_str());
    c.failed = true;
    c.notice = title;
    c.notice_until_ns = now_ns + kCaptureNoticeNs;
    note_on_screen(c, true, title + " (see the terminal)");
}

std::string file_name(const std::string& path) {
    return std::filesystem::path(path).filename().string();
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
    c.closing.push_back(std::move(c.recording));
}

void note_stopped(Captures& c, const VideoWriter& w) {
    note(c, "recording stopped, finishing " + w.settings().path);
    note_on_screen(c, false, "recording stopped");
}

void take_screenshot(Captures& c, const FrameView& frame, int64_t now_ns) {
    auto job = std::make_unique<ScreenshotJob>();
    job->path = unused_capture_path(c.dir, local_time_now(), frame.number, "png");
    job->visible.assign(frame.visible, frame.visible + kDisplayBytes);
    job->dac.assign(frame.dac, frame.dac + kDacEntries * 3);
    ScreenshotJob* j = job.get();
    try {
        job->thread = std::thread([j] {
            j->ok = write_screenshot_png(j->path, j->visible.data(), j->dac.data(),
                                         kScreenshotWidth, kScreenshotHeight, j->error);
            j->done.store(true);
        });
    } catch (const std::system_error& e) {
        report_error(c, "cannot write " + job->path + ": " + e.what(), "screenshot failed", now_ns);
        return;
    }
    c.shots.push_back(std::move(job));
}

}  // namespace

bool open_captures(Captures& c, const Settings& options, std::string& error) {
    c.dir = options.capture_dir;
    c.format = options.capture_format;
    c.size = options.video_size;
    c.rate = options.video_rate.value_or(VideoRate::kNative);
    c.quiet = options.quiet;
    return c.dir.empty() || prepare_output_dir(c.dir, "capture", error);
}

void capture_command(Captures& c, PlayerCommand command, const FrameView& frame, int64_t now_ns) {
    if (command == PlayerCommand::kScreenshot && frame.visible != nullptr) {
        take_screenshot(c, frame, now_ns);
    } else if (command == PlayerCommand::kVideo) {
        if (c.recording) {
            note_stopped(c, *c.recording);
            stop_recording(c);
            return;
        }
        const std::string path =
            unused_capture_path(c.dir, local_time_now(), frame.number, video_format_name(c.format));
        std::string error;
        if (!start_recording(c, path, c.format, error)) {
            report_error(c, error, "cannot record", now_ns);
            return;
        }
        note(c, "recording " + path);
        note_on_screen(c, false, "recording " + file_name(path));
    }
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
    switch (r.end) {
        case VideoEnd::kSaved:
            note(c, "saved " + path);
            c.notice = "saved " + file_name(path);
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
        j.thread.join();
        if (j.ok) {
            note(c, "saved " + j.path);
            c.notice = "saved " + file_name(j.path);
            c.notice_until_ns = now_ns + kCaptureNoticeNs;
            note_on_screen(c, false, c.notice);
        } else {
            report_error(c, j.error, "screenshot failed", now_ns);
        }
        it = c.shots.erase(it);
    }
}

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

bool finish_captures(Captures& c, std::span<const int16_t> samples,
                     std::chrono::steady_clock::time_point deadline) {
    if (c.recording) {
        c.recording->add_samples(samples);
        stop_recording(c);
    }
    hurry_captures(c);
    for (auto& job : c.shots) {
        if (job->thread.joinable()) job->thread.join();
        job->done.store(true);
    }
    // Nothing is shown any more: each recording is finished by the
    // deadline (or cut there), then reported.
    for (auto& w : c.closing) report_video(c, *w, w->finish(remaining_ms(deadline)), 0);
    c.closing.clear();
    poll_captures(c, 0);
    return !c.failed;
}

}  // namespace korva
