// Running the real program as a user runs it: a child process with its
// standard streams where a test wants them (files, a pipe, /dev/full, or
// closed), signals as a shell leaves them, a time limit; and a real X
// server under Xvfb for the window, with screenshots.
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "frontends/temp_dir.h"

namespace korva::testing {

inline std::string binary() {
    const char* env = std::getenv("KORVA_BINARY");
    return env != nullptr && *env ? env : KORVA_BINARY;
}

inline std::string read_text(const std::filesystem::path& p) {
    std::ifstream in(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

inline std::vector<std::string> lines(const std::string& text) {
    std::vector<std::string> out;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) out.push_back(line);
    return out;
}

// How a child starts.
struct ChildSpec {
    std::vector<std::string> argv;
    std::vector<std::string> env;  // "NAME=value" is set, "NAME" alone removed
    std::filesystem::path out;     // stdout into this file (empty: /dev/null)
    std::filesystem::path err;     // stderr into this file (empty: /dev/null)
    int out_fd = -1;               // stdout on this descriptor instead of `out`
    std::vector<int> closed;       // descriptors the child starts with closed
    std::vector<int> ignored;      // signals it starts with ignored (others at default)
};

inline pid_t start(const ChildSpec& spec) {
    // Everything the child needs is made before the fork.
    std::vector<char*> args;
    for (const std::string& a : spec.argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    const std::string out = spec.out.empty() ? "/dev/null" : spec.out.string();
    const std::string err = spec.err.empty() ? "/dev/null" : spec.err.string();
    const pid_t pid = fork();
    if (pid != 0) return pid;

    const int in = open("/dev/null", O_RDONLY);
    const int o =
        spec.out_fd >= 0 ? spec.out_fd : open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    const int e = open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    dup2(in, 0);
    dup2(o, 1);
    dup2(e, 2);
    for (const int fd : {in, o, e}) {
        if (fd > 2) close(fd);
    }
    for (const int fd : spec.closed) close(fd);
    for (const int s : {SIGINT, SIGTERM, SIGHUP, SIGPIPE, SIGQUIT}) signal(s, SIG_DFL);
    for (const int s : spec.ignored) signal(s, SIG_IGN);
    sigset_t none;
    sigemptyset(&none);
    sigprocmask(SIG_SETMASK, &none, nullptr);
    for (const std::string& v : spec.env) {
        const auto eq = v.find('=');
        if (eq == std::string::npos) {
            unsetenv(v.c_str());
        } else {
            setenv(v.substr(0, eq).c_str(), v.substr(eq + 1).c_str(), 1);
        }
    }
    execvp(args[0], args.data());
    _exit(127);
}

// Starts a program with stdout and stderr into files.
inline pid_t spawn(const std::vector<std::string>& argv, const std::filesystem::path& out,
                   const std::filesystem::path& err, const std::vector<std::string>& env = {}) {
    ChildSpec spec;
    spec.argv = argv;
    spec.out = out;
    spec.err = err;
    spec.env = env;
    return start(spec);
}

// Waits up to `limit` for the child's exit status (128 + the signal that
// killed it); kills it and returns nothing if it is still running then.
inline std::optional<int> wait_for(pid_t pid, std::chrono::milliseconds limit) {
    using namespace std::chrono_literals;
    const auto end = std::chrono::steady_clock::now() + limit;
    for (;;) {
        int status = 0;
        const pid_t r = waitpid(pid, &status, WNOHANG);
        if (r == pid) {
            if (WIFEXITED(status)) return WEXITSTATUS(status);
            return 128 + WTERMSIG(status);
        }
        if (std::chrono::steady_clock::now() > end) {
            kill(pid, SIGKILL);
            waitpid(pid, &status, 0);
            return std::nullopt;
        }
        std::this_thread::sleep_for(5ms);
    }
}

struct Result {
    int status = -1;  // -1: did not end in time (and was killed)
    std::string out;
    std::string err;
};

// Runs the program with `args` to its end (at most `limit`).
inline Result run(std::vector<std::string> args, const std::vector<std::string>& env = {},
                  std::chrono::milliseconds limit = std::chrono::seconds(60)) {
    TempDir dir;
    args.insert(args.begin(), binary());
    const pid_t pid = spawn(args, dir.path() / "out", dir.path() / "err", env);
    const auto status = wait_for(pid, limit);
    Result r;
    r.status = status.value_or(-1);
    r.out = read_text(dir.path() / "out");
    r.err = read_text(dir.path() / "err");
    return r;
}

inline bool have_program(const char* name) {
    return std::system((std::string("command -v ") + name + " >/dev/null 2>&1").c_str()) == 0;
}

// Runs a command to completion (with a limit) and returns its stdout.
inline std::optional<std::string> capture(const std::vector<std::string>& argv,
                                          const std::string& display,
                                          std::chrono::milliseconds limit) {
    TempDir dir;
    const pid_t pid = spawn(argv, dir.path() / "out", dir.path() / "err", {"DISPLAY=" + display});
    const auto status = wait_for(pid, limit);
    if (!status || *status != 0) return std::nullopt;
    return read_text(dir.path() / "out");
}

struct Rgb {
    int r, g, b;
};

// A binary PPM screenshot of the whole screen.
struct Screenshot {
    int width = 0, height = 0;
    std::string pixels;
    Rgb at(int x, int y) const {
        const std::size_t i = (std::size_t(y) * width + x) * 3;
        return {uint8_t(pixels[i]), uint8_t(pixels[i + 1]), uint8_t(pixels[i + 2])};
    }
};

inline std::optional<Screenshot> screenshot(const std::string& display,
                                            const std::filesystem::path& file) {
    using namespace std::chrono_literals;
    if (!capture({"import", "-window", "root", "-depth", "8", "ppm:" + file.string()}, display, 5s))
        return {};
    std::ifstream in(file, std::ios::binary);
    std::string magic;
    Screenshot s;
    int maxval = 0;
    in >> magic >> s.width >> s.height >> maxval;
    if (magic != "P6" || maxval != 255) return {};
    in.get();
    s.pixels.resize(std::size_t(s.width) * s.height * 3);
    in.read(s.pixels.data(), static_cast<std::streamsize>(s.pixels.size()));
    if (!in) return {};
    return s;
}

// A window's place on the screen, as xdotool reports it.
struct Geometry {
    int x = -1, y = -1, width = 0, height = 0;
    friend bool operator==(const Geometry&, const Geometry&) = default;
};

inline std::optional<Geometry> window_geometry(const std::string& display, const std::string& wid) {
    using namespace std::chrono_literals;
    const auto text = capture({"xdotool", "getwindowgeometry", "--shell", wid}, display, 5s);
    if (!text) return {};
    Geometry g;
    for (const std::string& l : lines(*text)) {
        if (l.rfind("X=", 0) == 0) g.x = std::stoi(l.substr(2));
        if (l.rfind("Y=", 0) == 0) g.y = std::stoi(l.substr(2));
        if (l.rfind("WIDTH=", 0) == 0) g.width = std::stoi(l.substr(6));
        if (l.rfind("HEIGHT=", 0) == 0) g.height = std::stoi(l.substr(7));
    }
    return g;
}

// The id of the show's window once it is there (at most `limit`).
inline std::optional<std::string> find_window(const std::string& display,
                                              std::chrono::seconds limit) {
    using namespace std::chrono_literals;
    const auto id = capture({"timeout", std::to_string(limit.count()), "xdotool", "search",
                             "--sync", "--name", "KORVA DEMO V0.1"},
                            display, limit + 2s);
    if (!id || lines(*id).empty()) return {};
    return lines(*id).at(0);
}

// A virtual X server of the test's own (no window manager). The server
// picks a free display itself and says which (-displayfd), so tests that
// start servers at the same time never share one.
class VirtualScreen {
  public:
    bool start(const std::string& size = "1280x1024x24") {
        int fds[2];
        if (pipe(fds) != 0) return false;
        ChildSpec spec;
        spec.argv = {"Xvfb", "-displayfd", "1", "-screen", "0", size, "-nolisten", "tcp"};
        spec.out_fd = fds[1];
        spec.closed = {fds[0]};
        spec.err = dir_.path() / "xvfb.err";
        pid_ = korva::testing::start(spec);
        close(fds[1]);
        std::string number;
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (std::chrono::steady_clock::now() < end) {
            pollfd p{fds[0], POLLIN, 0};
            if (poll(&p, 1, 100) <= 0) continue;
            char c = 0;
            if (read(fds[0], &c, 1) != 1) break;  // the server ended
            if (c == '\n') break;
            number += c;
        }
        close(fds[0]);
        if (number.empty()) {
            stop();
            return false;
        }
        display_ = ":" + number;
        return true;
    }
    // Ends the server (the display goes away under whoever uses it).
    void stop() {
        using namespace std::chrono_literals;
        if (pid_ > 0) {
            kill(pid_, SIGTERM);
            wait_for(pid_, 3s);
        }
        pid_ = -1;
    }
    ~VirtualScreen() { stop(); }
    const std::string& display() const { return display_; }

  private:
    TempDir dir_;
    std::string display_;
    pid_t pid_ = -1;
};

// The environment of the program in a window on `display`. In a sanitizer
// build: the system's D-Bus library, which SDL uses, keeps a buffer to the
// end; that is not ours to report.
inline std::vector<std::string> window_env(const std::string& display, const TempDir& dir) {
    const std::filesystem::path suppressions = dir.path() / "lsan.supp";
    std::ofstream(suppressions) << "leak:libdbus-1.so\n";
    return {"DISPLAY=" + display,
            "LSAN_OPTIONS=suppressions=" + suppressions.string() + ":print_suppressions=0"};
}

}  // namespace korva::testing
