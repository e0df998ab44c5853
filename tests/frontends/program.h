// Runs the real program as a user does: with its output in files, a time
// limit, and (for the window) a virtual X server of its own.
#pragma once

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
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

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// A non-empty KORVA_BINARY in the environment wins over the path compiled in under the same name;
// a variable set to nothing counts as unset.
inline std::string binary() {
    const char* env = std::getenv("KORVA_BINARY");
    return env != nullptr && *env ? env : KORVA_BINARY;
}

// A file that cannot be opened reads as an empty string, so callers cannot tell it from an empty
// file.
inline std::string read_text(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Starts a program with stdout and stderr into files; `env` entries
// "NAME=value" are set, "NAME" alone is removed.
inline pid_t spawn(const std::vector<std::string>& argv, const fs::path& out, const fs::path& err,
                   const std::vector<std::string>& env = {}) {
    const pid_t pid = fork();
    if (pid == 0) {
        const int o = open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        const int e = open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        const int in = open("/dev/null", O_RDONLY);
        dup2(o, 1);
        dup2(e, 2);
        dup2(in, 0);
        // This runs in the child, so the test's own environment stays as it is. Only the first '='
        // splits an entry: "A=b=c" sets A to "b=c".
        for (const std::string& v : env) {
            const auto eq = v.find('=');
            if (eq == std::string::npos) {
                unsetenv(v.c_str());
            } else {
                setenv(v.substr(0, eq).c_str(), v.substr(eq + 1).c_str(), 1);
            }
        }
        // The pointers refer to the strings in argv, which stay alive until exec replaces the
        // process; execvp needs the closing null.
        std::vector<char*> args;
        for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
        args.push_back(nullptr);
        execvp(args[0], args.data());
        // Reached only if exec failed. _exit skips the exit handlers and stream buffers copied
        // from the test process, and the parent sees status 127, as from a shell.
        _exit(127);
    }
    return pid;
}

// Waits up to `limit`; kills the child if it is still running then.
inline std::optional<int> wait_for(pid_t pid, std::chrono::milliseconds limit) {
    const auto end = std::chrono::steady_clock::now() + limit;
    for (;;) {
        int status = 0;
        // With WNOHANG the call returns 0 while the child runs, so the loop polls, sleeping 5 ms
        // between tries.
        const pid_t r = waitpid(pid, &status, WNOHANG);
        if (r == pid) {
            if (WIFEXITED(status)) return WEXITSTATUS(status);
            // A child ended by SIGTERM (15) gives 143.
            return 128 + WTERMSIG(status);
        }
        if (std::chrono::steady_clock::now() > end) {
            kill(pid, SIGKILL);
            // SIGKILL cannot be caught, so this blocking wait is short; it collects the child so
            // that no zombie stays behind.
            waitpid(pid, &status, 0);
            return std::nullopt;
        }
        std::this_thread::sleep_for(5ms);
    }
}

struct Result {
    // Stays -1 when the time limit ran out; real exit statuses are never negative.
    int status = -1;
    std::string out;
    std::string err;
};

inline Result run(std::vector<std::string> args, const std::vector<std::string>& env = {}) {
    TempDir dir;
    args.insert(args.begin(), binary());
    const pid_t pid = spawn(args, dir.path() / "out", dir.path() / "err", env);
    const auto status = wait_for(pid, 60s);
    Result r;
    r.status = status.value_or(-1);
    // Both files are read while dir is still in scope. After a timeout they hold what the program
    // had written before it was killed.
    r.out = read_text(dir.path() / "out");
    r.err = read_text(dir.path() / "err");
    return r;
}

inline std::vector<std::string> lines(const std::string& text) {
    std::vector<std::string> out;
    std::istringstream in(text);
    // A final newline adds no empty entry, but blank lines inside are kept: "a\n\nb\n" gives "a",
    // "" and "b".
    for (std::string line; std::getline(in, line);) out.push_back(line);
    return out;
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
    // A timeout and a non-zero exit both give nothing; output is returned only on status 0.
    if (!status || *status != 0) return std::nullopt;
    return read_text(dir.path() / "out");
}

class VirtualScreen {
  public:
    bool start() {
        for (int n = 90; n < 140; ++n) {
            const std::string lock = "/tmp/.X" + std::to_string(n) + "-lock";
            const std::string sock = "/tmp/.X11-unix/X" + std::to_string(n);
            // Either file marks display n as taken, so the search moves on to the next number.
            if (fs::exists(lock) || fs::exists(sock)) continue;
            display_ = ":" + std::to_string(n);
            pid_ = spawn({"Xvfb", display_, "-screen", "0", "1280x1024x24", "-nolisten", "tcp"},
                         dir_.path() / "xvfb.out", dir_.path() / "xvfb.err");
            const auto end = std::chrono::steady_clock::now() + 5s;
            while (std::chrono::steady_clock::now() < end) {
                // The socket's appearance is the sign that the server is up; each number tried
                // gets up to 5 seconds for it.
                if (fs::exists(sock)) return true;
                if (waitpid(pid_, nullptr, WNOHANG) == pid_) break;  // lost a race: next number
                std::this_thread::sleep_for(20ms);
            }
            stop();
        }
        return false;
    }
    void stop() {
        // The guard matters: kill with pid -1 would signal every process the user may signal.
        // Resetting pid_ below makes a second stop, such as the destructor's, do nothing.
        if (pid_ > 0) {
            kill(pid_, SIGTERM);
            wait_for(pid_, 3s);
        }
        pid_ = -1;
    }
    // The body runs before the members are destroyed, so the server is stopped while dir_, which
    // holds its output files, still exists.
    ~VirtualScreen() { stop(); }
    const std::string& display() const { return display_; }

  private:
    TempDir dir_;
    std::string display_;
    pid_t pid_ = -1;
};

}  // namespace korva::testing
