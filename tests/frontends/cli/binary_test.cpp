// The real program, run as a user runs it: headless, and once in a real
// window under a virtual X server.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "support/program.h"

namespace {

using namespace korva::testing;

const char kFarewell[] = "Have Fun - Korva!\n\r";

TEST(Headless, ChecksumsOneLinePerFrameAndTheSameEveryRun) {
    const Result r = run({"--headless", "--frames", "300", "--checksums"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
    const auto l = lines(r.out);
    ASSERT_EQ(l.size(), 300u);
    for (std::size_t i = 0; i < l.size(); ++i) {
        const std::string number = std::to_string(i + 1) + " ";
        ASSERT_EQ(l[i].size(), number.size() + 8) << l[i];
        EXPECT_EQ(l[i].substr(0, number.size()), number);
        EXPECT_EQ(l[i].find_first_not_of("0123456789abcdef", number.size()), std::string::npos)
            << l[i];
    }
    EXPECT_EQ(run({"--headless", "--frames", "300", "--checksums"}).out, r.out);
}

TEST(Headless, TypedEscapeSaysFarewell) {
    const Result r = run({"--headless", "--type", "40:\\e"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, kFarewell);

    // With checksums the farewell comes after the last frame's line.
    const Result c = run({"--headless", "--checksums", "--type", "3:ab\\e", "--frames", "100"});
    EXPECT_EQ(c.status, 0) << c.err;
    const auto l = lines(c.out);
    ASSERT_FALSE(l.empty());
    EXPECT_LT(l.size(), 100u);
    EXPECT_EQ(c.out.substr(c.out.size() - sizeof kFarewell + 1), kFarewell);
}

TEST(Headless, TooLittleMemory) {
    const Result r = run({"--headless", "--frames", "10", "--memory", "64"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "\n\rcan't allocate memory...\n\r");
}

TEST(Headless, BadOptionsStopBeforeAnythingStarts) {
    TempDir dir;
    const std::string wav = (dir.path() / "x.wav").string();
    for (const std::vector<std::string>& args : std::vector<std::vector<std::string>>{
             {"--frobnicate"},
             {"--headless"},
             {"--headless", "--frames", "0", "--wav", wav},
             {"--headless", "--frames", "99999999999999999999999999"},
             {"--type", "1:\\z"}}) {
        const Result r = run(args);
        EXPECT_EQ(r.status, 2) << args[0];
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(lines(r.err).size(), 1u) << r.err;
        EXPECT_NE(r.err.find(args[0] == "--headless" && args.size() > 1 ? args[1] : args[0]),
                  std::string::npos)
            << r.err;
    }
    EXPECT_FALSE(fs::exists(wav));
}

TEST(Headless, UnwritablePathsFailBeforeTheShow) {
    TempDir dir;
    const fs::path file = dir.path() / "plain-file";
    std::ofstream(file) << "x";
    for (const std::vector<std::string>& args : std::vector<std::vector<std::string>>{
             {"--record", (file / "frames").string()},
             {"--record", file.string()},
             {"--wav", (dir.path() / "no-such-dir" / "a.wav").string()}}) {
        std::vector<std::string> full = {"--headless", "--frames", "5", "--checksums"};
        full.insert(full.end(), args.begin(), args.end());
        const Result r = run(full);
        EXPECT_EQ(r.status, 1) << args[1];
        EXPECT_EQ(r.out, "");  // not a single frame
        EXPECT_NE(r.err.find(args[1]), std::string::npos) << r.err;
    }
}

// Recorded frames get the mode new files get (0666 less the umask) and
// nothing else is left in the directory; a frame name already taken by a
// file is replaced by the frame.
TEST(Headless, RecordedFramesTakeTheUmaskAndLeaveNothingElse) {
    TempDir dir;
    const fs::path frames = dir.path() / "frames";
    const mode_t old_mask = umask(027);
    const Result r = run({"--headless", "--frames", "40", "--record", frames.string()});
    umask(old_mask);
    ASSERT_EQ(r.status, 0) << r.err;
    std::size_t count = 0;
    for (const auto& entry : fs::directory_iterator(frames)) {
        const std::string name = entry.path().filename().string();
        EXPECT_EQ(name.rfind("frame-", 0), 0u) << "left behind: " << name;
        struct stat st {};
        ASSERT_EQ(stat(entry.path().c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 0777, 0640u) << name;
        ++count;
    }
    EXPECT_EQ(count, 40u);
}

TEST(Headless, RecordsFramesAndSound) {
    TempDir dir;
    const fs::path frames = dir.path() / "new" / "frames";
    const fs::path wav = dir.path() / "sound.wav";
    const Result r =
        run({"--headless", "--frames", "700", "--record", frames.string(), "--wav", wav.string()});
    ASSERT_EQ(r.status, 0) << r.err;
    std::size_t count = 0;
    for (const auto& entry : fs::directory_iterator(frames)) {
        (void)entry;
        ++count;
    }
    EXPECT_EQ(count, 700u);
    EXPECT_TRUE(fs::exists(frames / "frame-000001.png"));
    EXPECT_TRUE(fs::exists(frames / "frame-000700.png"));

    // Every sample up to retrace 700: 700 x 14,268,123 ns at 48 kHz.
    const std::string b = read_text(wav);
    const uint64_t samples = 700ull * 14'268'123 * 48'000 / 1'000'000'000;
    ASSERT_EQ(b.size(), 44 + 2 * samples);
    auto le32 = [&b](std::size_t at) {
        return uint32_t(uint8_t(b[at])) | uint32_t(uint8_t(b[at + 1])) << 8 |
               uint32_t(uint8_t(b[at + 2])) << 16 | uint32_t(uint8_t(b[at + 3])) << 24;
    };
    EXPECT_EQ(le32(4), b.size() - 8);
    EXPECT_EQ(le32(40), b.size() - 44);
    // The welcome line's chirps are in there.
    bool sound = false;
    for (std::size_t i = 44; i + 1 < b.size(); i += 2) sound = sound || b[i] != 0 || b[i + 1] != 0;
    EXPECT_TRUE(sound);

    // Ended by ESC, the header is right too.
    const Result e = run({"--headless", "--type", "90:\\e", "--wav", wav.string()});
    ASSERT_EQ(e.status, 0) << e.err;
    const std::string h = read_text(wav);
    ASSERT_GT(h.size(), 44u);
    EXPECT_EQ(
        uint32_t(uint8_t(h[40])) | uint32_t(uint8_t(h[41])) << 8 | uint32_t(uint8_t(h[42])) << 16,
        h.size() - 44);
}

// SDL and the libraries it brings are the window module's, FFmpeg's the
// video module's: a headless run loads neither, even with a display at
// hand, and one that makes a video loads the video module only.
TEST(Modules, AHeadlessRunLoadsNoWindowOrVideoLibrary) {
    const std::vector<std::string> env = {"LD_DEBUG=libs", "DISPLAY=:0", "SDL_VIDEODRIVER"};
    const Result r = run({"--headless", "--frames", "3"}, env);
    EXPECT_EQ(r.status, 0);
    EXPECT_NE(r.err.find("libc.so"), std::string::npos) << "the loader reported nothing";
    for (const char* library : {"libSDL2", "korva-window", "libavcodec", "korva-video"}) {
        EXPECT_EQ(r.err.find(library), std::string::npos) << library;
    }

    TempDir dir;
    const std::string video = (dir.path() / "clip.mkv").string();
    const Result v = run({"--headless", "--frames", "3", "--video", video}, env);
    EXPECT_EQ(v.status, 0);
    EXPECT_TRUE(fs::exists(video));
    EXPECT_NE(v.err.find("korva-video.so"), std::string::npos);
    EXPECT_NE(v.err.find("libavcodec"), std::string::npos);
    EXPECT_EQ(v.err.find("libSDL2"), std::string::npos);
}

// The program finds its window module beside itself (as built) or in
// ../lib/korva-demo (as installed), and says so when it is in neither.
TEST(Modules, TheWindowModuleBesideTheProgramOrInItsLibDirectory) {
    TempDir dir;
    const fs::path bin = dir.path() / "bin";
    const fs::path lib = dir.path() / "lib" / "korva-demo";
    fs::create_directories(bin);
    fs::copy_file(binary(), bin / "korva-demo");
    const fs::path module = fs::path(binary()).parent_path() / "korva-window.so";
    ASSERT_TRUE(fs::exists(module));
    const std::vector<std::string> no_display = {"DISPLAY", "WAYLAND_DISPLAY", "SDL_VIDEODRIVER"};
    auto run_copy = [&] {
        const pid_t pid = spawn({(bin / "korva-demo").string(), "--frames", "5"},
                                dir.path() / "out", dir.path() / "err", no_display);
        Result r;
        r.status = wait_for(pid, 60s).value_or(-1);
        r.err = read_text(dir.path() / "err");
        return r;
    };

    const Result missing = run_copy();
    EXPECT_EQ(missing.status, 1);
    EXPECT_EQ(lines(missing.err).size(), 1u) << missing.err;
    EXPECT_NE(missing.err.find("cannot load korva-window.so"), std::string::npos) << missing.err;
    EXPECT_NE(missing.err.find((bin / "korva-window.so").string()), std::string::npos);
    EXPECT_NE(missing.err.find((lib / "korva-window.so").string()), std::string::npos);

    // Installed: the module itself runs and finds no display.
    fs::create_directories(lib);
    fs::copy_file(module, lib / "korva-window.so");
    const Result installed = run_copy();
    EXPECT_EQ(installed.status, 1);
    EXPECT_NE(installed.err.find("no display available"), std::string::npos) << installed.err;
}

std::map<uint64_t, std::string> last_lines(const std::string& out) {
    std::map<uint64_t, std::string> by_frame;
    for (const std::string& l : lines(out)) {
        const auto space = l.find(' ');
        if (l.empty() || l[0] < '0' || l[0] > '9' || l.size() != space + 9) continue;
        by_frame[std::stoull(l.substr(0, space))] = l;
    }
    return by_frame;
}

uint64_t wav_data_bytes(const std::string& wav) {
    return wav.size() < 44 ? 0 : wav.size() - 44;
}

TEST(Headless, FromStartsEveryOutputAtItsFrameWithTheSameSound) {
    TempDir dir;
    const std::string whole_wav = (dir.path() / "whole.wav").string();
    const std::string tail_wav = (dir.path() / "tail.wav").string();
    const fs::path frames = dir.path() / "frames";
    // The welcome line is typed with a chirp a character up to frame ~200.
    const std::vector<std::string> keys = {"--type", "120:x", "--type", "300:y"};
    std::vector<std::string> whole_args = {"--headless",  "--frames", "400",
                                           "--checksums", "--wav",    whole_wav};
    whole_args.insert(whole_args.end(), keys.begin(), keys.end());
    const Result whole = run(whole_args);
    ASSERT_EQ(whole.status, 0) << whole.err;
    std::vector<std::string> tail_args = {"--headless", "--frames",     "400",    "--checksums",
                                          "--wav",      tail_wav,       "--from", "150",
                                          "--record",   frames.string()};
    tail_args.insert(tail_args.end(), keys.begin(), keys.end());
    const Result tail = run(tail_args);
    ASSERT_EQ(tail.status, 0) << tail.err;

    const auto w = lines(whole.out);
    const auto t = lines(tail.out);
    ASSERT_EQ(w.size(), 400u);
    ASSERT_EQ(t.size(), 251u);
    EXPECT_EQ(t.front().substr(0, 4), "150 ");
    EXPECT_TRUE(std::equal(t.begin(), t.end(), w.begin() + 149));
    EXPECT_FALSE(fs::exists(frames / "frame-000149.png"));
    EXPECT_TRUE(fs::exists(frames / "frame-000150.png"));
    EXPECT_TRUE(fs::exists(frames / "frame-000400.png"));

    // The sound from retrace 149 on: the whole run's samples from there.
    const std::string a = read_text(whole_wav);
    const std::string b = read_text(tail_wav);
    const uint64_t skipped = 149ull * 14'268'123 * 48'000 / 1'000'000'000;
    ASSERT_EQ(wav_data_bytes(a), wav_data_bytes(b) + 2 * skipped);
    EXPECT_EQ(a.substr(44 + 2 * skipped), b.substr(44));
    EXPECT_NE(b.substr(44).find_first_not_of('\0'), std::string::npos) << "the tail is silent";
    // The header says how much there is.
    EXPECT_EQ(uint8_t(b[40]) | uint8_t(b[41]) << 8 | uint8_t(b[42]) << 16,
              static_cast<int>(wav_data_bytes(b)));

    // A run that ends before --from shows nothing but says farewell.
    const Result early = run({"--headless", "--checksums", "--type", "50:\\e", "--from", "100"});
    EXPECT_EQ(early.status, 0) << early.err;
    EXPECT_EQ(early.out, kFarewell);
}

TEST(Headless, SavedKeysReplayTheSameFrames) {
    TempDir dir;
    const std::string saved = (dir.path() / "take.keys").string();
    // More at once than the buffer holds: the bytes enter over several
    // frames, and the file says which.
    const Result first =
        run({"--headless", "--frames", "2100", "--checksums", "--save-keys", saved, "--type",
             "1700:9*", "--type", "1800:" + std::string(20, '4'), "--type", "1900:\\x00\\x48+"});
    ASSERT_EQ(first.status, 0) << first.err;
    const std::string file = read_text(saved);
    EXPECT_EQ(file.substr(0, 1), "#");
    EXPECT_NE(file.find("\n1700:9*\n"), std::string::npos) << file;
    EXPECT_NE(file.find("\n1800:" + std::string(15, '4') + "\n1801:4\n"), std::string::npos)
        << file;
    EXPECT_NE(file.find("\n1900:\\x00H+\n"), std::string::npos) << file;

    const Result replay = run({"--headless", "--frames", "2100", "--checksums", "--keys", saved});
    ASSERT_EQ(replay.status, 0) << replay.err;
    EXPECT_EQ(replay.out, first.out);
    // Saving a replay gives the same file back.
    const std::string again = (dir.path() / "again.keys").string();
    ASSERT_EQ(run({"--headless", "--frames", "2100", "--keys", saved, "--save-keys", again}).status,
              0);
    EXPECT_EQ(read_text(again), file);

    // Ended by ESC from the key file, with --frames given to nothing.
    std::ofstream(saved) << "# ends\n60:\\e\n";
    const Result esc = run({"--headless", "--keys", saved, "--save-keys", again});
    EXPECT_EQ(esc.status, 0) << esc.err;
    EXPECT_EQ(esc.out, kFarewell);
    EXPECT_NE(read_text(again).find("\n60:\\e\n"), std::string::npos);
}

// A saved take checks itself: --verify replays it and compares, with the
// exit status and the one line a script can go by.
TEST(Headless, SavedTakesVerifyThemselves) {
    TempDir dir;
    const std::string take = (dir.path() / "take.keys").string();
    const Result saved = run({"--headless", "--frames", "2200", "--from", "1500", "--type",
                              "1700:9*", "--type", "1900:++", "--save-keys", take});
    ASSERT_EQ(saved.status, 0) << saved.err;
    const std::string file = read_text(take);
    // Checks of frames before --from too: the take starts at frame 1.
    EXPECT_NE(file.find("\n# check 701 "), std::string::npos) << file;
    EXPECT_NE(file.find("\n# check 2103 "), std::string::npos) << file;
    EXPECT_NE(file.find("\n# end 2200 "), std::string::npos) << file;

    const Result ok = run({"--verify", take});
    EXPECT_EQ(ok.status, 0) << ok.err;
    EXPECT_EQ(ok.out, "");
    EXPECT_EQ(ok.err, "korva-demo: " + take + ": all 4 checks hold, up to frame 2200\n");
    EXPECT_EQ(run({"--verify", take, "--quiet"}).err, "");
    // With outputs: the take's frames.
    const Result sums = run({"--verify", take, "--checksums", "--quiet"});
    EXPECT_EQ(sums.status, 0) << sums.err;
    EXPECT_EQ(lines(sums.out).size(), 2200u);
    EXPECT_EQ(lines(sums.out).back(), "2200 " + file.substr(file.find("# end 2200 ") + 11, 8));

    // Steered otherwise from frame 1900 on: the first check after it differs,
    // and the line gives what the take wants and what the run gave.
    auto write = [&](const std::string& name, const std::string& text) {
        const std::string path = (dir.path() / name).string();
        std::ofstream(path) << text;
        return path;
    };
    std::string steered = file;
    steered.replace(steered.find("\n1900:++\n"), 9, "\n1900:--\n");
    const std::string other = write("other.keys", steered);
    const Result differs = run({"--verify", other});
    EXPECT_EQ(differs.status, 1);
    const std::string wanted = file.substr(file.find("# check 2103 ") + 13, 8);
    const Result truth =
        run({"--headless", "--frames", "2103", "--checksums", "--keys", other, "--quiet"});
    const std::string got = lines(truth.out).back().substr(5);
    EXPECT_EQ(differs.err, "korva-demo: " + other + ": frame 2103 differs (wanted " + wanted +
                               ", got " + got + ")\n");
    // A check that was changed by hand.
    std::string corrupt = file;
    corrupt.replace(corrupt.find("# check 1402 ") + 13, 8, "00000000");
    const Result hand = run({"--verify", write("hand.keys", corrupt)});
    EXPECT_EQ(hand.status, 1);
    EXPECT_NE(hand.err.find(": frame 1402 differs (wanted 00000000, got "), std::string::npos)
        << hand.err;
    // The show ends before the take's last frame.
    const Result ended = run({"--verify", write("ended.keys", file + "2000:\\e\n")});
    EXPECT_EQ(ended.status, 1);
    EXPECT_NE(ended.err.find("frame 2103 never came (the show ended after frame "),
              std::string::npos)
        << ended.err;
    EXPECT_EQ(ended.out, "") << "the farewell of a run that failed its take";

    // Status 2: nothing to check, a bad line, no file.
    struct Bad {
        const char* text;
        const char* says;
    };
    for (const Bad& b : {Bad{"1700:9\n", "no checks to verify"},
                         Bad{"# end 5 0000000x\n5:a\n", "line 1: end: '0000000x' is not 8 hex"},
                         Bad{"# end 5 00000000\n5:\\q\n", "line 2: unknown escape"}}) {
        const Result r = run({"--verify", write("bad.keys", b.text)});
        EXPECT_EQ(r.status, 2) << b.text;
        EXPECT_EQ(lines(r.err).size(), 1u) << r.err;
        EXPECT_NE(r.err.find(b.says), std::string::npos) << r.err;
    }
    const Result missing = run({"--verify", take + ".none"});
    EXPECT_EQ(missing.status, 2);
    EXPECT_NE(missing.err.find("No such file"), std::string::npos) << missing.err;
}

TEST(Headless, ABadKeyFileIsRefusedBeforeAnythingStarts) {
    TempDir dir;
    const std::string bad = (dir.path() / "bad.keys").string();
    const std::string wav = (dir.path() / "out.wav").string();
    std::ofstream(bad) << "# fine\n10:abc\n\n12:\\q\n";
    const Result r =
        run({"--headless", "--frames", "20", "--checksums", "--keys", bad, "--wav", wav});
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.out, "");
    ASSERT_EQ(lines(r.err).size(), 1u) << r.err;
    EXPECT_NE(r.err.find(bad + "': line 4: unknown escape"), std::string::npos) << r.err;
    EXPECT_FALSE(fs::exists(wav));

    const Result missing = run({"--headless", "--frames", "20", "--keys", bad + ".none"});
    EXPECT_EQ(missing.status, 2);
    EXPECT_NE(missing.err.find("No such file"), std::string::npos) << missing.err;

    // A key file that cannot be written is found before the show too.
    const Result unwritable = run({"--headless", "--frames", "20", "--checksums", "--save-keys",
                                   (dir.path() / "no-dir" / "k.keys").string()});
    EXPECT_EQ(unwritable.status, 1);
    EXPECT_EQ(unwritable.out, "");
    EXPECT_NE(unwritable.err.find("no-dir/k.keys"), std::string::npos) << unwritable.err;
    const Result directory =
        run({"--headless", "--frames", "20", "--save-keys", dir.path().string()});
    EXPECT_EQ(directory.status, 1);
    EXPECT_NE(directory.err.find("directory"), std::string::npos) << directory.err;
}

// A file system of its own, a few pages large (needs root).
class SmallDisk {
  public:
    explicit SmallDisk(const fs::path& at) : at_(at) {
        fs::create_directories(at_);
        mounted_ = std::system(
                       ("mount -t tmpfs -o size=8k korva-test " + at_.string() + " >/dev/null 2>&1")
                           .c_str()) == 0;
    }
    ~SmallDisk() {
        if (mounted_) std::system(("umount " + at_.string()).c_str());
    }
    bool mounted() const { return mounted_; }
    // Fills what is left, so the next byte written fails.
    void fill() const {
        std::FILE* f = std::fopen((at_ / "filler").c_str(), "wb");
        const std::string block(512, 'x');
        while (f != nullptr && std::fwrite(block.data(), 1, block.size(), f) == block.size() &&
               std::fflush(f) == 0) {
        }
        if (f != nullptr) std::fclose(f);
    }

  private:
    fs::path at_;
    bool mounted_ = false;
};

TEST(Headless, SavedKeysOnAFullDiskFailAndLeaveTheOldFile) {
    TempDir dir;
    SmallDisk disk(dir.path() / "disk");
    if (!disk.mounted()) GTEST_SKIP() << "cannot mount a tmpfs (not root?)";
    const fs::path saved = dir.path() / "disk" / "take.keys";
    std::ofstream(saved) << "1:old\n";
    disk.fill();
    const Result r = run({"--headless", "--frames", "30", "--type", "5:abc", "--save-keys",
                          saved.string(), "--checksums"});
    EXPECT_EQ(r.status, 1) << "a key file not written is no success";
    EXPECT_EQ(lines(r.out).size(), 30u);  // the run itself went on
    ASSERT_EQ(lines(r.err).size(), 1u) << r.err;
    EXPECT_NE(r.err.find(saved.string()), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("No space left"), std::string::npos) << r.err;
    EXPECT_EQ(read_text(saved), "1:old\n");
    for (const auto& entry : fs::directory_iterator(dir.path() / "disk")) {
        const std::string name = entry.path().filename().string();
        EXPECT_TRUE(name == "take.keys" || name == "filler") << "left behind: " << name;
    }
}

TEST(Window, NoDisplayPointsToHeadlessRecording) {
    const Result r = run({"--frames", "5"}, {"DISPLAY", "WAYLAND_DISPLAY", "SDL_VIDEODRIVER"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(lines(r.err).size(), 1u) << r.err;
    EXPECT_NE(r.err.find("--headless --record"), std::string::npos) << r.err;
}

// ---- in a real window ------------------------------------------------------

// Where the 320 x 200 picture lies in a screenshot.
struct Picture {
    int x, y, width, height;
    // The centre of picture pixel (row, column).
    Rgb at(const Screenshot& s, int row, int column) const {
        return s.at(x + (2 * column + 1) * width / 640, y + (2 * row + 1) * height / 400);
    }
};

// Reads one number of the segment-digit readout: its four cells, 5 columns
// apart, from the sign cell at (row, column). Blank cells give nothing,
// the minus sign "-", an unknown pattern "?".
std::string read_readout(const Screenshot& s, const Picture& p, int row, int column) {
    // Segments a b c d e f g: one pixel of each, (row, column) in the cell.
    constexpr int kSegment[7][2] = {{0, 1}, {1, 3}, {4, 3}, {6, 1}, {4, 0}, {1, 0}, {3, 1}};
    const std::pair<int, char> kPatterns[] = {{0b0111111, '0'}, {0b0000110, '1'}, {0b1011011, '2'},
                                              {0b1001111, '3'}, {0b1100110, '4'}, {0b1101101, '5'},
                                              {0b1111101, '6'}, {0b0000111, '7'}, {0b1111111, '8'},
                                              {0b1101111, '9'}, {0b1000000, '-'}};
    std::string text;
    for (int cell = 0; cell < 4; ++cell) {
        int lit = 0;
        for (int seg = 0; seg < 7; ++seg) {
            const Rgb c = p.at(s, row + kSegment[seg][0], column + 5 * cell + kSegment[seg][1]);
            if (c.g > 100) lit |= 1 << seg;  // lit segments are amber, unlit ones dark brown
        }
        if (lit == 0) continue;
        char ch = '?';
        for (const auto& [pattern, digit] : kPatterns) {
            if (pattern == lit) ch = digit;
        }
        text += ch;
    }
    return text;
}

// Pixels of the ball sprite's blues between the readouts.
int ball_pixels(const Screenshot& s, const Picture& p) {
    int n = 0;
    for (int row = 20; row < 180; ++row) {
        for (int column = 60; column < 260; ++column) {
            const Rgb c = p.at(s, row, column);
            n += c.b >= 60 && c.r < 40 && c.b > c.g + 40;
        }
    }
    return n;
}

TEST(Window, PlaysTheShowSteersTheBallsAndEscapeEndsIt) {
    if (!have_program("Xvfb") || !have_program("xdotool") || !have_program("import")) {
        GTEST_SKIP() << "needs Xvfb, xdotool and ImageMagick's import";
    }
    VirtualScreen screen;
    ASSERT_TRUE(screen.start()) << "could not start Xvfb";
    const std::string& d = screen.display();
    TempDir dir;
    const auto start = std::chrono::steady_clock::now();
    const pid_t demo = spawn({binary(), "--scale", "3"}, dir.path() / "out", dir.path() / "err",
                             {"DISPLAY=" + d, lsan_options(dir.path())});

    const auto window = find_window(d, "KORVA DEMO V0.1");
    ASSERT_TRUE(window) << read_text(dir.path() / "err");
    const std::string wid = window->id;
    const int x = window->x, y = window->y, w = window->width, h = window->height;
    ASSERT_EQ(w, 960);
    ASSERT_EQ(h, 720);

    // Wait for the red fade-in: the top band's first row reaches bright red.
    std::optional<Screenshot> shot;
    bool red = false;
    while (!red && std::chrono::steady_clock::now() - start < 20s) {
        std::this_thread::sleep_for(300ms);
        shot = screenshot(d, dir.path() / "shot.ppm");
        if (!shot) continue;
        const Rgb top = shot->at(x + 4, y + 2);
        red = top.r >= 200 && top.g < 40 && top.b < 40;
    }
    ASSERT_TRUE(red) << "no red band at the top of the window";
    const Rgb bottom = shot->at(x + 4, y + h - 3);
    EXPECT_GE(bottom.r, 150);
    EXPECT_LT(bottom.g, 40);
    const Rgb middle = shot->at(x + 4, y + h / 2);
    EXPECT_LT(middle.r + middle.g + middle.b, 30) << middle.r << "," << middle.g << "," << middle.b;
    // The band is a smooth gradient: darker towards the middle of the screen.
    EXPECT_LT(shot->at(x + 4, y + 200).r, shot->at(x + 4, y + 2).r);

    ASSERT_TRUE(capture({"xdotool", "windowfocus", "--sync", wid}, d, 5s));

    // Once the ball object has grown (frame 1800, 25.7 s in), 9 speeds up
    // the spin about the first axis and * shows 23 balls: the readout says
    // so and more of the screen is ball. The two pictures are taken paused,
    // two frames apart (a pass takes one key), so that the object has barely
    // turned between them whatever the machine's load.
    const Picture picture{x, y, w, h};
    std::this_thread::sleep_for(26s - (std::chrono::steady_clock::now() - start));
    ASSERT_TRUE(capture({"xdotool", "key", "F5"}, d, 5s));
    std::this_thread::sleep_for(300ms);
    const auto before = screenshot(d, dir.path() / "before.ppm");
    ASSERT_TRUE(before);
    ASSERT_TRUE(capture({"xdotool", "key", "--delay", "50", "9", "asterisk", "F6", "F6"}, d, 5s));
    std::this_thread::sleep_for(300ms);
    const auto after = screenshot(d, dir.path() / "after.ppm");
    ASSERT_TRUE(after);
    ASSERT_TRUE(capture({"xdotool", "key", "F5"}, d, 5s));
    EXPECT_EQ(read_readout(*before, picture, 100, 290), "17");
    EXPECT_EQ(read_readout(*before, picture, 90, 5), "1");
    EXPECT_EQ(read_readout(*after, picture, 100, 290), "23");
    EXPECT_EQ(read_readout(*after, picture, 90, 5), "2");
    EXPECT_GT(ball_pixels(*after, picture), ball_pixels(*before, picture));

    ASSERT_TRUE(capture({"xdotool", "key", "Escape"}, d, 5s));
    const auto status = wait_for(demo, 5s);
    ASSERT_TRUE(status) << "ESC did not end the show";
    EXPECT_EQ(*status, 0) << read_text(dir.path() / "err");
    EXPECT_EQ(read_text(dir.path() / "out"), kFarewell);
}

// The program in a window on a virtual screen, its output in `dir`.
struct WindowedRun {
    pid_t pid = -1;
    std::optional<std::string> window;  // the window's id once it is there
};

WindowedRun start_in_window(const VirtualScreen& screen, const TempDir& dir,
                            std::vector<std::string> args) {
    // In a sanitizer build: the system's D-Bus library, which SDL uses, keeps
    // a buffer to the end; that is not ours to report.
    const fs::path suppressions = dir.path() / "lsan.supp";
    std::ofstream(suppressions) << "leak:libdbus-1.so\n";
    args.insert(args.begin(), binary());
    WindowedRun run;
    run.pid =
        spawn(args, dir.path() / "out", dir.path() / "err",
              {"DISPLAY=" + screen.display(),
               "LSAN_OPTIONS=suppressions=" + suppressions.string() + ":print_suppressions=0"});
    const auto id =
        capture({"timeout", "10", "xdotool", "search", "--sync", "--name", "KORVA DEMO V0.1"},
                screen.display(), 12s);
    if (id && !lines(*id).empty()) run.window = lines(*id).at(0);
    return run;
}

// The window's title once it has stopped changing (the window works
// through the keys sent before).
std::string settled_title(const std::string& display, const std::string& wid) {
    std::string last;
    int same = 0;
    const auto end = std::chrono::steady_clock::now() + 20s;
    while (same < 4 && std::chrono::steady_clock::now() < end) {
        std::this_thread::sleep_for(150ms);
        const auto name = capture({"xdotool", "getwindowname", wid}, display, 5s);
        const std::string title = name ? lines(*name).at(0) : std::string();
        same = title == last ? same + 1 : 0;
        last = title;
    }
    return last;
}

// Pixels of the help panel's heading colour in a screenshot.
int heading_pixels(const Screenshot& s) {
    int n = 0;
    for (int y = 0; y < s.height; ++y) {
        for (int x = 0; x < s.width; ++x) {
            const Rgb c = s.at(x, y);
            n += c.r == 255 && c.g == 191 && c.b == 38;
        }
    }
    return n;
}

TEST(Window, PauseStepSeekAndANewBranchReplayHeadlessFrameForFrame) {
    if (!have_window_tools()) GTEST_SKIP() << "needs Xvfb, xdotool and ImageMagick's import";
    VirtualScreen screen;
    ASSERT_TRUE(screen.start()) << "could not start Xvfb";
    const std::string& d = screen.display();
    TempDir dir;
    const std::string keys = (dir.path() / "take.keys").string();
    // From frame 2500 the ball object is there to steer.
    const WindowedRun demo_run = start_in_window(
        screen, dir,
        {"--scale", "2", "--mute", "--from", "2500", "--checksums", "--save-keys", keys});
    const pid_t demo = demo_run.pid;
    ASSERT_TRUE(demo_run.window) << read_text(dir.path() / "err");
    const std::string wid = *demo_run.window;
    ASSERT_TRUE(capture({"xdotool", "windowfocus", "--sync", wid}, d, 5s));
    auto keys_to_window = [&](std::vector<std::string> k) {
        k.insert(k.begin(), {"xdotool", "key", "--delay", "15"});
        ASSERT_TRUE(capture(k, d, 10s));
    };

    // Play, steer, pause, three frames on and one back.
    std::this_thread::sleep_for(1s);
    keys_to_window({"9", "asterisk"});
    // Well over the 30 frames stepped back below, so the branch comes after this steering.
    std::this_thread::sleep_for(1500ms);
    keys_to_window({"F5", "F6", "F6", "F6", "shift+F6"});
    const std::string paused = settled_title(d, wid);
    EXPECT_NE(paused.find("KORVA DEMO V0.1 - PAUSED - FRAME "), std::string::npos) << paused;
    // Ten seconds back and forward again, then thirty frames back.
    keys_to_window({"F7", "F8"});
    std::vector<std::string> back(30, "shift+F6");
    keys_to_window(back);
    const std::string rewound = settled_title(d, wid);
    // Steer differently there, and play on.
    keys_to_window({"7", "slash", "F5"});
    std::this_thread::sleep_for(1500ms);
    // The help panel over the picture; its ESC does not end the show.
    // Screenshots until the panel is seen (or not), as the window gets to it.
    auto panel_pixels_become = [&](bool shown) {
        int pixels = -1;
        const auto end = std::chrono::steady_clock::now() + 10s;
        while (std::chrono::steady_clock::now() < end) {
            std::this_thread::sleep_for(200ms);
            const auto shot = screenshot(d, dir.path() / "panel.ppm");
            if (!shot) continue;
            pixels = heading_pixels(*shot);
            if (shown ? pixels > 100 : pixels < 10) break;
        }
        return pixels;
    };
    keys_to_window({"F1"});
    EXPECT_GT(panel_pixels_become(true), 100) << "no help panel";
    keys_to_window({"Escape"});
    EXPECT_LT(panel_pixels_become(false), 10) << "the help panel stayed";
    EXPECT_EQ(waitpid(demo, nullptr, WNOHANG), 0) << "the panel's ESC ended the show";
    keys_to_window({"Escape"});
    const auto status = wait_for(demo, 10s);
    ASSERT_TRUE(status) << "ESC did not end the show";
    ASSERT_EQ(*status, 0) << read_text(dir.path() / "err");

    // The frames the window showed, in order: 2500 on, the pause and steps,
    // the landings of the seeks, then the new branch played on to the ESC.
    const std::string out = read_text(dir.path() / "out");
    ASSERT_GT(out.size(), sizeof kFarewell);
    EXPECT_EQ(out.substr(out.size() - sizeof kFarewell + 1), kFarewell);
    std::vector<uint64_t> shown;
    for (const std::string& l : lines(out)) {
        if (!l.empty() && l[0] >= '0' && l[0] <= '9') shown.push_back(std::stoull(l));
    }
    ASSERT_GT(shown.size(), 100u);
    EXPECT_EQ(shown.front(), 2500u);
    std::size_t i = 1;
    while (i < shown.size() && shown[i] == shown[i - 1] + 1) ++i;
    ASSERT_LT(i + 40, shown.size()) << "no step back";
    const uint64_t at = shown[i];  // where the steps left it: three on, one back
    EXPECT_EQ(shown[i - 1], at + 1);
    EXPECT_EQ(shown[i - 2], at);
    EXPECT_NE(paused.find("FRAME " + std::to_string(at) + " - "), std::string::npos) << paused;
    EXPECT_EQ(shown[i + 1], at - 701);
    EXPECT_EQ(shown[i + 2], at);
    for (uint64_t k = 1; k <= 30; ++k) ASSERT_EQ(shown[i + 2 + k], at - k) << k;
    const uint64_t branch = at - 30;
    EXPECT_NE(rewound.find("FRAME " + std::to_string(branch) + " - "), std::string::npos)
        << rewound;
    for (std::size_t k = i + 33; k < shown.size(); ++k) ASSERT_EQ(shown[k], shown[k - 1] + 1);
    EXPECT_GT(shown.back(), at + 20) << "the new branch did not play past the old one";

    // The saved take: the first steering, the new one at the branch, ESC.
    const std::string file = read_text(keys);
    EXPECT_NE(file.find("\n" + std::to_string(branch) + ":7/\n"), std::string::npos) << file;
    EXPECT_NE(file.find(":9"), std::string::npos) << file;
    EXPECT_EQ(file.substr(file.size() - 4), ":\\e\n") << file;

    // Replayed headless, it gives every frame as the window showed it last;
    // the frames after the branch point differ from how the first branch
    // showed them.
    const Result replay = run({"--headless", "--keys", keys, "--checksums"});
    ASSERT_EQ(replay.status, 0) << replay.err;
    const auto headless = last_lines(replay.out);
    const auto window = last_lines(out);
    for (const auto& [frame, line] : window) {
        const auto it = headless.find(frame);
        ASSERT_NE(it, headless.end()) << "frame " << frame << " is not in the replay";
        EXPECT_EQ(it->second, line) << "frame " << frame;
    }
    EXPECT_EQ(headless.rbegin()->first, window.rbegin()->first);
    std::string first_showing;
    for (const std::string& l : lines(out)) {
        if (l.rfind(std::to_string(at) + " ", 0) == 0) {
            first_showing = l;
            break;
        }
    }
    EXPECT_NE(first_showing, window.at(at)) << "steering on the new branch changed nothing";

    // The window's take checks itself: its checks, kept across the seeks and
    // the branch, are those of the replay.
    EXPECT_NE(file.find("\n# check 2103 "), std::string::npos) << file;
    EXPECT_NE(file.find("\n# end " + std::to_string(window.rbegin()->first) + " "),
              std::string::npos)
        << file;
    const Result verified = run({"--verify", keys});
    EXPECT_EQ(verified.status, 0) << verified.err;
}

}  // namespace
