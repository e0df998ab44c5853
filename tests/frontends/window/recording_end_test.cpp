// How the window's recordings end, in a real window under a virtual X
// server: one that took no frame leaves no file and no failure, and ESC
// while a recording still drains on a machine busy with other work ends
// the program within a bound, with a video that plays.
#include <gtest/gtest.h>
#include <sched.h>
#include <signal.h>
#include <sys/wait.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "support/decode.h"
#include "support/program.h"
#include "support/temp_dir.h"

namespace korva {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using namespace korva::testing;

// A window of the program under its own X server, and its title.
class DemoWindow {
  public:
    bool start(const std::vector<std::string>& prefix, const std::vector<std::string>& args) {
        if (!screen_.start()) return false;
        std::vector<std::string> argv = prefix;
        argv.push_back(binary());
        argv.insert(argv.end(), args.begin(), args.end());
        pid_ = spawn(argv, dir_.path() / "out", dir_.path() / "err",
                     {"DISPLAY=" + screen_.display(), lsan_options()});
        // A minute: the window under load opens behind busy loops on its
        // two processors and whatever other tests run there meanwhile.
        const auto id = capture(
            {"timeout", "60", "xdotool", "search", "--sync", "--name", "KORVA DEMO"}, d(), 65s);
        if (!id || lines(*id).empty()) return false;
        wid_ = lines(*id).at(0);
        return capture({"xdotool", "windowfocus", "--sync", wid_}, d(), 10s).has_value();
    }
    ~DemoWindow() {
        if (pid_ > 0 && waitpid(pid_, nullptr, WNOHANG) == 0) {
            kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
        }
    }
    const std::string& d() const { return screen_.display(); }
    std::string title() const {
        const auto t = capture({"xdotool", "getwindowname", wid_}, d(), 10s);
        return t ? *t : std::string();
    }
    bool title_has(const std::string& text, bool has = true) const {
        return eventually([&] { return (title().find(text) != std::string::npos) == has; }, 20s);
    }
    bool key(const std::string& name) const {
        return capture({"xdotool", "key", name}, d(), 10s).has_value();
    }
    // The exit status, once it has ended (nothing if not within `limit`).
    std::optional<int> wait(std::chrono::milliseconds limit) {
        const auto status = wait_for(pid_, limit);
        pid_ = -1;
        return status;
    }
    std::string err() const { return read_text(dir_.path() / "err"); }
    const fs::path& dir() const { return dir_.path(); }

  private:
    VirtualScreen screen_;
    TempDir dir_;
    pid_t pid_ = -1;
    std::string wid_;
};

// F10 twice while paused: a recording of no frame. No file is made, a note
// says so, and the run ends as it would have (status 0), in a format that
// cannot even be finished without a frame.
TEST(WindowRecordings, OneOfNoFrameLeavesNoFileAndNoFailure) {
    if (!have_program("Xvfb") || !have_program("xdotool")) GTEST_SKIP() << "needs Xvfb and xdotool";
    DemoWindow w;
    TempDir caps;
    ASSERT_TRUE(w.start({}, {"--scale", "1", "--mute", "--capture-dir", caps.path().string(),
                             "--capture-format", "gif"}))
        << w.err();
    ASSERT_TRUE(w.key("F5"));
    ASSERT_TRUE(w.title_has("PAUSED")) << w.title();
    ASSERT_TRUE(w.key("F10"));
    ASSERT_TRUE(w.title_has("REC")) << w.title();
    ASSERT_TRUE(w.key("F10"));
    EXPECT_TRUE(w.title_has("nothing recorded")) << w.title();
    ASSERT_TRUE(w.key("F5"));
    ASSERT_TRUE(w.title_has("PAUSED", false)) << w.title();
    ASSERT_TRUE(w.key("Escape"));
    const auto status = w.wait(30s);
    ASSERT_TRUE(status) << "ESC did not end the program";
    EXPECT_EQ(*status, 0) << w.err();
    EXPECT_TRUE(fs::is_empty(caps.path())) << "a file of no frame was left";
    EXPECT_NE(w.err().find("no frame was recorded"), std::string::npos) << w.err();
}

// Processes that keep two processors busy for as long as they live.
class BusyLoops {
  public:
    BusyLoops(int count, const std::string& cpus) {
        for (int i = 0; i < count; ++i) {
            pids_.push_back(
                spawn({"taskset", "-c", cpus, "sh", "-c", "while :; do :; done"}, {}, {}));
        }
    }
    ~BusyLoops() {
        for (const pid_t pid : pids_) kill(pid, SIGKILL);
        for (const pid_t pid : pids_) waitpid(pid, nullptr, 0);
    }

  private:
    std::vector<pid_t> pids_;
};

// ESC while the run's video is still being encoded, on the program's two
// processors shared with four busy loops: the encoder, which gave way to
// the show until then, is finished at the program's own priority, or cut
// after a few seconds; either way the program ends, and the video plays.
TEST(WindowRecordings, EscapeUnderLoadEndsTheProgramWithAVideoThatPlays) {
    if (!have_program("Xvfb") || !have_program("xdotool") || !have_program("taskset")) {
        GTEST_SKIP() << "needs Xvfb, xdotool and taskset";
    }
    cpu_set_t set;
    CPU_ZERO(&set);
    if (sched_getaffinity(0, sizeof set, &set) != 0 || !CPU_ISSET(0, &set) || !CPU_ISSET(1, &set)) {
        GTEST_SKIP() << "needs processors 0 and 1";
    }
    DemoWindow w;
    TempDir out;
    const fs::path video = out.path() / "busy.mp4";
    BusyLoops loops(4, "0,1");
    ASSERT_TRUE(w.start({"taskset", "-c", "0,1"}, {"--scale", "1", "--mute", "--video",
                                                   video.string(), "--video-size", "1920x1440"}))
        << w.err();
    ASSERT_TRUE(w.title_has("REC")) << w.title();
    // Frames pile up for the encoder meanwhile (how many does not matter).
    std::this_thread::sleep_for(2s);
    ASSERT_TRUE(w.key("Escape"));
    const auto status = w.wait(30s);
    ASSERT_TRUE(status) << "the program did not end within 30 s of ESC: " << w.err();
    const std::string err = w.err();
    // Complete, or cut short with a note (then the run says it lost frames).
    const bool saved = err.find("saved " + video.string()) != std::string::npos;
    const bool cut = err.find("ends after") != std::string::npos ||
                     err.find("could not keep up") != std::string::npos;
    EXPECT_TRUE(saved || cut) << err;
    EXPECT_EQ(*status, cut ? 1 : 0) << err;
    if (fs::exists(video)) {
        const Decoded d = decode_video_file(video.string());
        EXPECT_EQ(d.error, "");
        EXPECT_GT(d.pictures, 0);
    } else {
        EXPECT_NE(err.find("no frame was recorded"), std::string::npos) << err;
    }
    EXPECT_TRUE(fs::is_empty(out.path()) || fs::exists(video));
    for (const auto& e : fs::directory_iterator(out.path())) {
        EXPECT_NE(e.path().filename().string()[0], '.') << "left behind: " << e.path();
    }
}

}  // namespace
}  // namespace korva
