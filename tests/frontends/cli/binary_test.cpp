// The real program, run as a user runs it, headless (the window's runs are
// in tests/frontends/window).
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "support/program.h"
#include "support/run_outputs.h"
#include "support/tiny_disk.h"

namespace {

using namespace korva::testing;

// Runs the same command twice: the first output is taken apart line by line, the second is
// compared with it whole, so anything that varies between runs shows as a difference.
TEST(Headless, ChecksumsOneLinePerFrameAndTheSameEveryRun) {
    const Result r = run({"--headless", "--frames", "300", "--checksums"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
    const auto l = lines(r.out);
    // Asserted rather than expected, as the loop below goes by the number of lines that came and
    // would pass on an empty output.
    ASSERT_EQ(l.size(), 300u);
    for (std::size_t i = 0; i < l.size(); ++i) {
        const std::string number = std::to_string(i + 1) + " ";
        // A line is the frame number, one space and 8 characters: 10 in all for frame 1, 12 for
        // frame 300. Frames count from 1, the index from 0.
        ASSERT_EQ(l[i].size(), number.size() + 8) << l[i];
        EXPECT_EQ(l[i].substr(0, number.size()), number);
        // The search starts behind the number and its space, so it looks at the checksum alone; an
        // uppercase digit would fail it as well.
        EXPECT_EQ(l[i].find_first_not_of("0123456789abcdef", number.size()), std::string::npos)
            << l[i];
    }
    EXPECT_EQ(run({"--headless", "--frames", "300", "--checksums"}).out, r.out);
}

TEST(Headless, TypedEscapeSaysFarewell) {
    // The doubled backslash leaves a backslash and an e for the program, which turns them into ESC
    // itself. There is no --frames here, so the typed key is what ends the run.
    const Result r = run({"--headless", "--type", "40:\\e"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, kFarewell);

    // With checksums the farewell comes after the last frame's line.
    const Result c = run({"--headless", "--checksums", "--type", "3:ab\\e", "--frames", "100"});
    EXPECT_EQ(c.status, 0) << c.err;
    const auto l = lines(c.out);
    ASSERT_FALSE(l.empty());
    // Fewer lines than --frames allows shows that ESC ended the run and not the frame limit.
    EXPECT_LT(l.size(), 100u);
    // sizeof counts the terminating NUL of kFarewell, so the 1 added back makes the tail exactly
    // as long as the text.
    EXPECT_EQ(c.out.substr(c.out.size() - sizeof kFarewell + 1), kFarewell);
}

TEST(Headless, TooLittleMemory) {
    // This failure is reported on standard output, line ends in the order \n\r, and gives status
    // 1, not the 2 that a bad option gives.
    const Result r = run({"--headless", "--frames", "10", "--memory", "64"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "\n\rcan't allocate memory...\n\r");
}

TEST(Headless, BadOptionsStopBeforeAnythingStarts) {
    TempDir dir;
    const std::string wav = (dir.path() / "x.wav").string();
    // In turn: an unknown option, a headless run with nothing to end it, a frame count of zero,
    // one too large for 64 bits, and an escape that does not exist.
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
        // The message has to name the option at fault. That is the first argument, except after
        // --headless, where it is the next one: --frames in the third and fourth case. A lone
        // --headless is itself at fault.
        EXPECT_NE(r.err.find(args[0] == "--headless" && args.size() > 1 ? args[1] : args[0]),
                  std::string::npos)
            << r.err;
    }
    // The zero-frames case named this path as its sound file, so its absence shows that the
    // options were refused before an output was opened.
    EXPECT_FALSE(fs::exists(wav));
}

TEST(Headless, UnwritablePathsFailBeforeTheShow) {
    TempDir dir;
    // A regular file stands where --record wants a directory, once as the parent of the path and
    // once as the path itself. The third case lacks the parent directory of a sound file, which
    // --wav does not create.
    const fs::path file = dir.path() / "plain-file";
    std::ofstream(file) << "x";
    for (const std::vector<std::string>& args : std::vector<std::vector<std::string>>{
             {"--record", (file / "frames").string()},
             {"--record", file.string()},
             {"--wav", (dir.path() / "no-such-dir" / "a.wav").string()}}) {
        // Checksums are asked for so that a show that did start would leave lines on standard
        // output, where the test expects none.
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
    // The child inherits the umask of this process. With 027 a new file gets 0666 & ~027 = 0640,
    // which differs from what the common 022 gives (0644), so a mode fixed in the program would be
    // noticed.
    const mode_t old_mask = umask(027);
    const Result r = run({"--headless", "--frames", "40", "--record", frames.string()});
    // Put back before the first assertion: a failed ASSERT returns from the test, and the tests
    // after it would then run with the changed mask.
    umask(old_mask);
    ASSERT_EQ(r.status, 0) << r.err;
    std::size_t count = 0;
    for (const auto& entry : fs::directory_iterator(frames)) {
        const std::string name = entry.path().filename().string();
        // rfind with position 0 tests for a prefix. A temporary file left under another name fails
        // here; one that kept the prefix would make the count below wrong.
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
    // Neither "new" nor "frames" exists yet, so --record has to create both levels.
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
    // The directory was empty before the run, so this count and the two names below pin the
    // numbering: from 1, without gaps, padded to six digits.
    EXPECT_EQ(count, 700u);
    EXPECT_TRUE(fs::exists(frames / "frame-000001.png"));
    EXPECT_TRUE(fs::exists(frames / "frame-000700.png"));

    // Every sample up to retrace 700: 700 x 14,268,123 ns at 48 kHz.
    const std::string b = read_text(wav);
    // Multiplied out before dividing, so that the fraction is cut once, at the end: 9,987,686,100
    // ns x 48,000 / 10^9 = 479,408.9, hence 479,408 samples. The product, near 4.8 x 10^14, needs
    // the 64 bits that ull gives it.
    const uint64_t samples = 700ull * 14'268'123 * 48'000 / 1'000'000'000;
    // 44 bytes of header and two bytes a sample: 44 + 958,816 = 958,860. Asserted, since the reads
    // at fixed offsets below rely on the size.
    ASSERT_EQ(b.size(), 44 + 2 * samples);
    // Reads a little-endian 32-bit number. Each byte goes through uint8_t first, because a plain
    // char may be signed and a byte from 0x80 up would then fill the higher bits with ones.
    auto le32 = [&b](std::size_t at) {
        return uint32_t(uint8_t(b[at])) | uint32_t(uint8_t(b[at + 1])) << 8 |
               uint32_t(uint8_t(b[at + 2])) << 16 | uint32_t(uint8_t(b[at + 3])) << 24;
    };
    // The RIFF size at offset 4 leaves out the 8 bytes up to its own end, here 958,852; the size
    // at offset 40 counts the sample data alone, here 958,816.
    EXPECT_EQ(le32(4), b.size() - 8);
    EXPECT_EQ(le32(40), b.size() - 44);
    // The welcome line's chirps are in there.
    bool sound = false;
    // Goes through the data by 16-bit samples. A single byte that is not zero is enough, as
    // silence is all zeros.
    for (std::size_t i = 44; i + 1 < b.size(); i += 2) sound = sound || b[i] != 0 || b[i + 1] != 0;
    EXPECT_TRUE(sound);

    // Ended by ESC, the header is right too.
    const Result e = run({"--headless", "--type", "90:\\e", "--wav", wav.string()});
    ASSERT_EQ(e.status, 0) << e.err;
    const std::string h = read_text(wav);
    // Keeps the reads at 40 to 42 inside the string and the subtraction below from wrapping
    // around.
    ASSERT_GT(h.size(), 44u);
    // Three bytes of the size are enough below 16 MiB of data, and a run of about 90 frames writes
    // little more than 100 KB.
    EXPECT_EQ(
        uint32_t(uint8_t(h[40])) | uint32_t(uint8_t(h[41])) << 8 | uint32_t(uint8_t(h[42])) << 16,
        h.size() - 44);
}

// SDL and the libraries it brings are the window module's, FFmpeg's the
// video module's: a headless run loads neither, even with a display at
// hand, and one that makes a video loads the video module only.
TEST(Modules, AHeadlessRunLoadsNoWindowOrVideoLibrary) {
    // LD_DEBUG=libs makes the dynamic loader report on standard error the libraries it looks for,
    // which is how the test sees what a run loads. That is also why r.err is searched here and not
    // expected to be empty.
    const std::vector<std::string> env = {"LD_DEBUG=libs", "DISPLAY=:0", "SDL_VIDEODRIVER"};
    const Result r = run({"--headless", "--frames", "3"}, env);
    EXPECT_EQ(r.status, 0);
    // The counterpart of the checks below: without any report from the loader they would all pass
    // and prove nothing.
    EXPECT_NE(r.err.find("libc.so"), std::string::npos) << "the loader reported nothing";
    for (const char* library : {"libSDL2", "korva-window", "libavcodec", "korva-video"}) {
        EXPECT_EQ(r.err.find(library), std::string::npos) << library;
    }

    TempDir dir;
    const std::string video = (dir.path() / "clip.mkv").string();
    // The same environment with a video asked for: now the module and its codec library must
    // appear in the report, and SDL still must not.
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
    // The program is copied without its modules, away from the build directory, so what it finds
    // depends on what the test puts beside it or in lib.
    fs::copy_file(binary(), bin / "korva-demo");
    const fs::path module = fs::path(binary()).parent_path() / "korva-window.so";
    // Stops here if the module was not built; the copy further down would otherwise throw, after a
    // first half that had passed.
    ASSERT_TRUE(fs::exists(module));
    const std::vector<std::string> no_display = {"DISPLAY", "WAYLAND_DISPLAY", "SDL_VIDEODRIVER"};
    // Starts the copy as it stands at the time of the call, without --headless, so that it needs
    // the window module. The test calls it before and after the module is put in place.
    auto run_copy = [&] {
        const pid_t pid = spawn({(bin / "korva-demo").string(), "--frames", "5"},
                                dir.path() / "out", dir.path() / "err", no_display);
        Result r;
        // A wait that gives no status becomes -1, which equals no status expected here, so a
        // hanging program fails the test.
        r.status = wait_for(pid, 60s).value_or(-1);
        r.err = read_text(dir.path() / "err");
        return r;
    };

    const Result missing = run_copy();
    EXPECT_EQ(missing.status, 1);
    EXPECT_EQ(lines(missing.err).size(), 1u) << missing.err;
    EXPECT_NE(missing.err.find("cannot load korva-window.so"), std::string::npos) << missing.err;
    // The one line of the message names both places that were tried, the one beside the program
    // first checked here and then the one in lib.
    EXPECT_NE(missing.err.find((bin / "korva-window.so").string()), std::string::npos);
    EXPECT_NE(missing.err.find((lib / "korva-window.so").string()), std::string::npos);

    // Installed: the module itself runs and finds no display.
    fs::create_directories(lib);
    fs::copy_file(module, lib / "korva-window.so");
    const Result installed = run_copy();
    // The status is 1 as before, so it is the changed message that proves the module was found in
    // lib and loaded.
    EXPECT_EQ(installed.status, 1);
    EXPECT_NE(installed.err.find("no display available"), std::string::npos) << installed.err;
}

// Sample bytes of a sound file read whole: what follows the 44-byte header. A shorter string gives
// 0, as the unsigned subtraction would wrap around to a huge number.
uint64_t wav_data_bytes(const std::string& wav) {
    return wav.size() < 44 ? 0 : wav.size() - 44;
}

// Compares one run shown from the start with the same run shown from frame 150. Both must compute
// the same frames; --from changes what is put out, not what happens.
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
    // Both ends count: 400 - 150 + 1 = 251 lines.
    ASSERT_EQ(t.size(), 251u);
    EXPECT_EQ(t.front().substr(0, 4), "150 ");
    // The lines keep their frame numbers, and frame 150 is at index 149 of the whole run. The
    // sizes asserted above keep this range inside w.
    EXPECT_TRUE(std::equal(t.begin(), t.end(), w.begin() + 149));
    EXPECT_FALSE(fs::exists(frames / "frame-000149.png"));
    EXPECT_TRUE(fs::exists(frames / "frame-000150.png"));
    EXPECT_TRUE(fs::exists(frames / "frame-000400.png"));

    // The sound from retrace 149 on: the whole run's samples from there.
    const std::string a = read_text(whole_wav);
    const std::string b = read_text(tail_wav);
    // Sound before frame 150 is that of 149 retraces: 2,125,950,327 ns x 48,000 / 10^9 = 102,045
    // samples, or 204,090 bytes.
    const uint64_t skipped = 149ull * 14'268'123 * 48'000 / 1'000'000'000;
    // The whole run has 547,894 bytes of samples, so 343,804 remain for the tail. Asserted first
    // because the offset into a below must lie within it.
    ASSERT_EQ(wav_data_bytes(a), wav_data_bytes(b) + 2 * skipped);
    EXPECT_EQ(a.substr(44 + 2 * skipped), b.substr(44));
    // Two silent tails would be equal as well, so the comparison above needs this check to mean
    // something.
    EXPECT_NE(b.substr(44).find_first_not_of('\0'), std::string::npos) << "the tail is silent";
    // The header says how much there is.
    EXPECT_EQ(uint8_t(b[40]) | uint8_t(b[41]) << 8 | uint8_t(b[42]) << 16,
              static_cast<int>(wav_data_bytes(b)));

    // A run that ends before --from shows nothing but says farewell.
    const Result early = run({"--headless", "--checksums", "--type", "50:\\e", "--from", "100"});
    EXPECT_EQ(early.status, 0) << early.err;
    EXPECT_EQ(early.out, kFarewell);
}

// --chapters as a user reads it, and --from with a chapter's name.
TEST(Headless, ChaptersAreListedAndFromANameIsFromItsFrame) {
    const Result list = run({"--chapters"});
    ASSERT_EQ(list.status, 0) << list.err;
    EXPECT_EQ(list.err, "");
    // One line of the list: three fields without blanks, then a title that may hold some.
    struct Listed {
        uint64_t frame;
        std::string time, name, title;
    };
    std::vector<Listed> chapters;
    for (const std::string& line : lines(list.out)) {
        std::istringstream in(line);
        Listed c;
        in >> c.frame >> c.time >> c.name;
        // std::ws skips the blanks between the columns, and getline takes the rest of the line as
        // the title. If nothing is left, getline fails and the assertion below catches a line
        // without a title.
        std::getline(in >> std::ws, c.title);
        ASSERT_FALSE(in.fail()) << line;
        chapters.push_back(c);
    }
    // With six chapters the indices 1, 4 and size - 1 used further down are valid and all
    // different.
    ASSERT_GE(chapters.size(), 6u);
    EXPECT_EQ(chapters.front().frame, 1u);
    std::set<std::string> names;
    for (std::size_t i = 0; i < chapters.size(); ++i) {
        const Listed& c = chapters[i];
        if (i > 0) {
            EXPECT_GT(c.frame, chapters[i - 1].frame) << c.name;
        }
        // insert gives false in second for a name already in the set. Names must be unique since
        // --from finds a chapter by its name.
        EXPECT_TRUE(names.insert(c.name).second) << c.name << " twice";
        // Letters alone, so a name cannot be mistaken for the frame number that --from takes as
        // well.
        EXPECT_EQ(c.name.find_first_not_of("abcdefghijklmnopqrstuvwxyz"), std::string::npos);
        EXPECT_FALSE(c.title.empty());
        // The time the window's title shows for the frame, cut to hundredths.
        const uint64_t cs = c.frame * 14'268'123 / 10'000'000;
        char time[16];
        std::snprintf(time, sizeof time, "%llu:%02llu.%02llu",
                      static_cast<unsigned long long>(cs / 6000),
                      static_cast<unsigned long long>(cs / 100 % 60),
                      static_cast<unsigned long long>(cs % 100));
        EXPECT_EQ(c.time, time) << c.name;
    }
    // --chapters wins over a run, and prints the same.
    EXPECT_EQ(run({"--headless", "--frames", "5", "--chapters"}).out, list.out);

    // A chapter's name starts every output where its frame does.
    TempDir dir;
    // The second, the fifth and the last chapter. The first is left out because it starts at frame
    // 1, where --from would change nothing.
    for (const std::size_t i : {std::size_t{1}, std::size_t{4}, chapters.size() - 1}) {
        const Listed& c = chapters[i];
        SCOPED_TRACE(c.name);
        const std::string last = std::to_string(c.frame + 30);
        const std::string by_frame = std::to_string(c.frame);
        const std::string wav_name = (dir.path() / (c.name + ".wav")).string();
        const std::string wav_frame = (dir.path() / (by_frame + ".wav")).string();
        // The two runs differ in how --from is written and in the path of their sound file. The
        // typed keys are the same, so the outputs can be compared byte for byte.
        const Result named = run({"--headless", "--checksums", "--frames", last, "--from", c.name,
                                  "--type", "1600:9*", "--wav", wav_name});
        const Result numbered = run({"--headless", "--checksums", "--frames", last, "--from",
                                     by_frame, "--type", "1600:9*", "--wav", wav_frame});
        ASSERT_EQ(named.status, 0) << named.err;
        ASSERT_EQ(numbered.status, 0) << numbered.err;
        EXPECT_EQ(named.out, numbered.out);
        EXPECT_EQ(lines(named.out).front().substr(0, by_frame.size() + 1), by_frame + " ");
        // From the chapter's frame to 30 frames later, both included.
        EXPECT_EQ(lines(named.out).size(), 31u);
        EXPECT_EQ(read_text(wav_name), read_text(wav_frame));
    }
    // Near to a real name but not equal to it: a part of a name is not accepted, and the message
    // lists the names there are.
    const Result bad = run({"--headless", "--frames", "5", "--from", "ball"});
    EXPECT_EQ(bad.status, 2);
    EXPECT_NE(bad.err.find("--from: 'ball' is not a whole number"), std::string::npos) << bad.err;
    EXPECT_NE(bad.err.find("balls"), std::string::npos) << "the chapters are named: " << bad.err;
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
    // The line breaks on both sides make these searches match whole lines, so 1801:4 stands for
    // exactly one byte.
    EXPECT_NE(file.find("\n1700:9*\n"), std::string::npos) << file;
    EXPECT_NE(file.find("\n1800:" + std::string(15, '4') + "\n1801:4\n"), std::string::npos)
        << file;
    // The bytes were typed as \x00 and \x48. The file writes a byte that can be printed as itself,
    // 0x48 as H, and keeps the hex form for the zero.
    EXPECT_NE(file.find("\n1900:\\x00H+\n"), std::string::npos) << file;

    const Result replay = run({"--headless", "--frames", "2100", "--checksums", "--keys", saved});
    ASSERT_EQ(replay.status, 0) << replay.err;
    // The replay is given no --type, so all its keys come from the file; equal checksums show that
    // they went in at the same frames.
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
    // The key that ended the run must be saved too, or a replay of the file would not end there.
    EXPECT_NE(read_text(again).find("\n60:\\e\n"), std::string::npos);
}

// A saved take checks itself: --verify replays it and compares, with the
// exit status and the one line a script can go by.
TEST(Headless, SavedTakesVerifyThemselves) {
    TempDir dir;
    const std::string take = (dir.path() / "take.keys").string();
    // The frame count 2200 is no multiple of 701, so the take closes with a check of its last
    // frame besides those at 701, 1402 and 2103: the four that --verify counts.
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
    // The take was saved with --from 1500, yet all its frames come out: where the output began is
    // not part of a take.
    EXPECT_EQ(lines(sums.out).size(), 2200u);
    // The 11 characters of "# end 2200 " are skipped to reach the 8 digits, which are the very
    // checksum that --checksums prints for the frame.
    EXPECT_EQ(lines(sums.out).back(), "2200 " + file.substr(file.find("# end 2200 ") + 11, 8));

    // Steered otherwise from frame 1900 on: the first check after it differs,
    // and the line gives what the take wants and what the run gave.
    auto write = [&](const std::string& name, const std::string& text) {
        const std::string path = (dir.path() / name).string();
        std::ofstream(path) << text;
        return path;
    };
    std::string steered = file;
    // The replaced text is 9 characters long, both line breaks included. The checks stay as they
    // were, so 701 and 1402 still hold and 2103 is the first that can differ.
    steered.replace(steered.find("\n1900:++\n"), 9, "\n1900:--\n");
    const std::string other = write("other.keys", steered);
    const Result differs = run({"--verify", other});
    EXPECT_EQ(differs.status, 1);
    const std::string wanted = file.substr(file.find("# check 2103 ") + 13, 8);
    // Finds out what the altered keys really give at frame 2103, by a plain run that ends there,
    // so that the whole message can be compared.
    const Result truth =
        run({"--headless", "--frames", "2103", "--checksums", "--keys", other, "--quiet"});
    // Skips the five characters of "2103 " and leaves the checksum.
    const std::string got = lines(truth.out).back().substr(5);
    EXPECT_EQ(differs.err, "korva-demo: " + other + ": frame 2103 differs (wanted " + wanted +
                               ", got " + got + ")\n");
    // A check that was changed by hand.
    std::string corrupt = file;
    // The keys are untouched here, so the run is right and the take is wrong; the check at 701
    // still holds before this one fails.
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
    // The second text has the right length but an x among its digits. The third has a well-formed
    // check and fails on its second line, in the keys.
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
    // Comments and empty lines count as lines: the bad escape is on the fourth line of the file
    // though it is in the second line of keys.
    std::ofstream(bad) << "# fine\n10:abc\n\n12:\\q\n";
    const Result r =
        run({"--headless", "--frames", "20", "--checksums", "--keys", bad, "--wav", wav});
    // A key file that cannot be used as input gives status 2, like a bad option, while one that
    // cannot be written, further down, gives 1.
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
    // The path exists but is a directory, which must be noticed before the run as well.
    const Result directory =
        run({"--headless", "--frames", "20", "--save-keys", dir.path().string()});
    EXPECT_EQ(directory.status, 1);
    EXPECT_NE(directory.err.find("directory"), std::string::npos) << directory.err;
}

// Fills what is left of a disk, so that the next byte written there fails.
void fill(const fs::path& disk) {
    std::FILE* f = std::fopen((disk / "filler").c_str(), "wb");
    const std::string block(512, 'x');
    // Flushing after each block brings the write error out at once instead of leaving it in the
    // buffer of the stream. If the file could not be opened, both the loop and the close are
    // skipped.
    while (f != nullptr && std::fwrite(block.data(), 1, block.size(), f) == block.size() &&
           std::fflush(f) == 0) {
    }
    if (f != nullptr) std::fclose(f);
}

TEST(Headless, SavedKeysOnAFullDiskFailAndLeaveTheOldFile) {
    TinyDisk disk(8);
    if (!disk.mounted()) GTEST_SKIP() << "cannot mount a tmpfs (needs root): " << disk.why();
    const fs::path saved = disk.path() / "take.keys";
    // Written before the disk is filled, as there would be no room for it afterwards.
    std::ofstream(saved) << "1:old\n";
    fill(disk.path());
    // The key file differs from the old one, so a save that emptied or partly overwrote the old
    // file would show in the comparison below.
    const Result r = run({"--headless", "--frames", "30", "--type", "5:abc", "--save-keys",
                          saved.string(), "--checksums"});
    EXPECT_EQ(r.status, 1) << "a key file not written is no success";
    EXPECT_EQ(lines(r.out).size(), 30u);  // the run itself went on
    ASSERT_EQ(lines(r.err).size(), 1u) << r.err;
    EXPECT_NE(r.err.find(saved.string()), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("No space left"), std::string::npos) << r.err;
    EXPECT_EQ(read_text(saved), "1:old\n");
    for (const auto& entry : fs::directory_iterator(disk.path())) {
        const std::string name = entry.path().filename().string();
        // A half-written new file must not stay behind beside the two that the test made.
        EXPECT_TRUE(name == "take.keys" || name == "filler") << "left behind: " << name;
    }
}

}  // namespace
