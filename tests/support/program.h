// Running programs as a user runs them, for the tests: a child with its
// standard streams where a test wants them (files, a pipe, /dev/full, or
// closed), signals as a shell leaves them, a time limit, and a virtual X
// server with screenshots.
#pragma once

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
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

#include "support/temp_dir.h"

namespace korva::testing {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

inline std::string binary() {
    const char* env = std::getenv("KORVA_BINARY");
    return env != nullptr && *env ? env : KORVA_BINARY;
}

inline std::string read_text(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// How a child starts.
struct ChildSetup {
    std::vector<std::string> argv;
    std::vector<std::string> env;  // "NAME=value" is set, "NAME" alone removed
    fs::path out;                  // stdout into this file (empty: /dev/null)
    fs::path err;                  // stderr into this file (empty: /dev/null)
    int out_fd = -1;               // stdout on this descriptor instead of `out`
    std::vector<int> closed;       // descriptors the child starts with closed
    std::vector<int> ignored;      // signals it starts with ignored (others at default)
};

// The folders a child keeps its configuration and state in, unless its
// environment names them: fresh ones of its own, so that no test reads the
// user's configuration file or leaves a window state for the next run.
inline std::vector<std::string> own_folders(const ChildSetup& child) {
    static TempDir homes;
    static int next = 0;
    std::vector<std::string> env;
    for (const char* name : {"XDG_CONFIG_HOME", "XDG_STATE_HOME"}) {
        const bool named = std::any_of(child.env.begin(), child.env.end(), [&](const auto& v) {
            return v == name || v.rfind(std::string(name) + "=", 0) == 0;
        });
        if (named) continue;
        const fs::path dir = homes.path() / (std::to_string(next) + "-" + name);
        fs::create_directories(dir);
        env.push_back(std::string(name) + "=" + dir.string());
    }
    ++next;
    return env;
}

inline pid_t start(const ChildSetup& child) {
    // Everything the child needs is made before the fork.
    std::vector<std::string> env = own_folders(child);
    env.insert(env.end(), child.env.begin(), child.env.end());
    std::vector<char*> args;
    for (const std::string& a : child.argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    const std::string out = child.out.empty() ? "/dev/null" : child.out.string();
    const std::string err = child.err.empty() ? "/dev/null" : child.err.string();
    const pid_t pid = fork();
    if (pid != 0) return pid;

    const int in = open("/dev/null", O_RDONLY);
    const int o =
        child.out_fd >= 0 ? child.out_fd : open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    const int e = open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    dup2(in, 0);
    dup2(o, 1);
    dup2(e, 2);
    for (const int fd : {in, o, e}) {
        if (fd > 2) close(fd);
    }
    for (const int fd : child.closed) close(fd);
    for (const int s : {SIGINT, SIGTERM, SIGHUP, SIGPIPE, SIGQUIT}) signal(s, SIG_DFL);
    for (const int s : child.ignored) signal(s, SIG_IGN);
    sigset_t none;
    sigemptyset(&none);
    sigprocmask(SIG_SETMASK, &none, nullptr);
    for (const std::string& v : env) {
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

// Starts a program with stdout and stderr into files; `env` entries
// "NAME=value" are set, "NAME" alone is removed.
inline pid_t spawn(const std::vector<std::string>& argv, const fs::path& out, const fs::path& err,
                   const std::vector<std::string>& env = {}) {
    ChildSetup child;
    child.argv = argv;
    child.out = out;
    child.err = err;
    child.env = env;
    return start(child);
}

// Waits up to `limit`; kills the child if it is still running then.
inline std::optional<int> wait_for(pid_t pid, std::chrono::milliseconds limit) {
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
    int status = -1;
    std::string out;
    std::string err;
};

// Runs any program to completion (killed after `limit`; status -1 then).
inline Result run_command(const std::vector<std::string>& argv,
                          const std::vector<std::string>& env = {},
                          std::chrono::milliseconds limit = 60s) {
    TempDir dir;
    const pid_t pid = spawn(argv, dir.path() / "out", dir.path() / "err", env);
    const auto status = wait_for(pid, limit);
    Result r;
    r.status = status.value_or(-1);
    r.out = read_text(dir.path() / "out");
    r.err = read_text(dir.path() / "err");
    return r;
}

// Runs korva-demo with `args`.
inline Result run(std::vector<std::string> args, const std::vector<std::string>& env = {},
                  std::chrono::milliseconds limit = 60s) {
    args.insert(args.begin(), binary());
    return run_command(args, env, limit);
}

inline std::vector<std::string> lines(const std::string& text) {
    std::vector<std::string> out;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) out.push_back(line);
    return out;
}

inline bool have_program(const char* name) {
    return std::system((std::string("command -v ") + name + " >/dev/null 2>&1").c_str()) == 0;
}

// What the tests of a real window need: a virtual X server, a way to send
// it keys, and one to take screenshots.
inline bool have_window_tools() {
    return have_program("Xvfb") && have_program("xdotool") && have_program("import");
}

// The descriptors of process `pid` open on files in `dir` (a file being
// written without a name yet included), as /proc/PID/fd paths.
inline std::vector<fs::path> open_files_in(pid_t pid, const fs::path& dir) {
    std::vector<fs::path> found;
    std::error_code ec;
    for (const auto& e : fs::directory_iterator("/proc/" + std::to_string(pid) + "/fd", ec)) {
        const fs::path target = fs::read_symlink(e.path(), ec);
        if (!ec && target.string().rfind(dir.string() + "/", 0) == 0) found.push_back(e.path());
    }
    return found;
}

// Whether process `pid` has a file in `dir` open that holds more than
// `bytes` bytes.
inline bool writes_file_in(pid_t pid, const fs::path& dir, std::uintmax_t bytes) {
    for (const fs::path& fd : open_files_in(pid, dir)) {
        struct stat st {};
        if (stat(fd.c_str(), &st) == 0 && static_cast<std::uintmax_t>(st.st_size) > bytes) {
            return true;
        }
    }
    return false;
}

// Waits until `done` holds (checked every 50 ms) or the time is up.
template <typename F>
bool eventually(F done, std::chrono::milliseconds limit) {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (!done()) {
        if (std::chrono::steady_clock::now() > end) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return true;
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

inline std::optional<Screenshot> screenshot(const std::string& display, const fs::path& file) {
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

class VirtualScreen {
  public:
    // Xvfb picks a free display number itself (-displayfd), so that tests
    // running at once never share one, and writes it once it listens.
    // `extra`: more of Xvfb's options (such as "-extension", "MIT-SHM").
    bool start(const std::string& size = "1280x1024x24", std::vector<std::string> extra = {}) {
        // What runs on it draws with Mesa's OpenGL (in software): its
        // shader cache is not written into the home folder of whoever runs
        // the tests, nor kept by a thread of its own to the process's end
        // (whose thread-local storage LeakSanitizer's check at the end now
        // and then trips over). The programs started inherit it.
        setenv("MESA_SHADER_CACHE_DISABLE", "true", 1);
        const fs::path out = dir_.path() / "xvfb.out";
        std::vector<std::string> args = {"Xvfb", "-displayfd", "1",         "-screen",
                                         "0",    size,         "-nolisten", "tcp"};
        args.insert(args.end(), extra.begin(), extra.end());
        pid_ = spawn(args, out, dir_.path() / "xvfb.err");
        const auto end = std::chrono::steady_clock::now() + 10s;
        while (std::chrono::steady_clock::now() < end) {
            const std::string number = read_text(out);
            if (!number.empty() && number.back() == '\n') {
                display_ = ":" + number.substr(0, number.size() - 1);
                return true;
            }
            if (waitpid(pid_, nullptr, WNOHANG) == pid_) {
                pid_ = -1;  // it could not start
                break;
            }
            std::this_thread::sleep_for(20ms);
        }
        stop();
        return false;
    }
    // Ends the server (the display goes away under whoever uses it).
    void stop() {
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

// LSAN_OPTIONS for a run of the program in a sanitizer build: leaks of
// system libraries that are not ours to report (see the file).
inline std::string lsan_options() {
    return "LSAN_OPTIONS=suppressions=" KORVA_SOURCE_DIR
           "/tests/support/lsan.supp:print_suppressions=0";
}

// A window's inside on the screen.
struct Geometry {
    std::string id;
    int x = -1, y = -1, width = 0, height = 0;
};

// Where the window `id` is now.
inline std::optional<Geometry> window_geometry(const std::string& display, const std::string& id) {
    const auto shell = capture({"xdotool", "getwindowgeometry", "--shell", id}, display, 5s);
    if (!shell) return std::nullopt;
    Geometry g;
    g.id = id;
    for (const std::string& l : lines(*shell)) {
        if (l.rfind("X=", 0) == 0) g.x = std::stoi(l.substr(2));
        if (l.rfind("Y=", 0) == 0) g.y = std::stoi(l.substr(2));
        if (l.rfind("WIDTH=", 0) == 0) g.width = std::stoi(l.substr(6));
        if (l.rfind("HEIGHT=", 0) == 0) g.height = std::stoi(l.substr(7));
    }
    return g;
}

// Waits up to 10 s for a window named `name` and reads where it is.
inline std::optional<Geometry> find_window(const std::string& display, const std::string& name) {
    const auto id =
        capture({"timeout", "10", "xdotool", "search", "--sync", "--name", name}, display, 12s);
    if (!id || lines(*id).empty()) return std::nullopt;
    return window_geometry(display, lines(*id).at(0));
}

}  // namespace korva::testing
