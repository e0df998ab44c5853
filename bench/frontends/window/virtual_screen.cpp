// A private X server for the window benchmarks when there is no display.
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "window_bench.h"

namespace korva::bench {

namespace {

// Positive only while a server started here is still to be stopped; at -1 stop_xvfb does nothing.
pid_t xvfb_pid = -1;

void stop_xvfb() {
    if (xvfb_pid > 0) {
        kill(xvfb_pid, SIGTERM);
        waitpid(xvfb_pid, nullptr, 0);
        xvfb_pid = -1;
    }
}

bool have_xvfb() {
    return std::system("command -v Xvfb >/dev/null 2>&1") == 0;
}

}  // namespace

std::string find_display(std::string& why) {
    const char* set = std::getenv("DISPLAY");
    if (set != nullptr && *set != '\0') return set;
    if (!have_xvfb()) {
        why = "no $DISPLAY and no Xvfb";
        return {};
    }
    // Xvfb picks a free display itself and writes its number once it is
    // ready for clients.
    int ready[2];
    if (pipe(ready) != 0) {
        why = "no pipe for Xvfb";
        return {};
    }
    const pid_t pid = fork();
    if (pid == 0) {
        // The write end stays open across exec, since pipe() sets no close-on-exec flag, so Xvfb
        // inherits the descriptor named after -displayfd.
        close(ready[0]);
        const std::string fd = std::to_string(ready[1]);
        const char* args[] = {"Xvfb",         "-displayfd", fd.c_str(), "-screen", "0",
                              "1280x1024x24", "-nolisten",  "tcp",      nullptr};
        if (std::freopen("/dev/null", "w", stdout) == nullptr ||
            std::freopen("/dev/null", "w", stderr) == nullptr) {
            _exit(127);
        }
        execvp(args[0], const_cast<char**>(args));
        _exit(127);
    }
    // Without this close the parent would itself hold a writer, and the read below would wait
    // forever if Xvfb died before answering.
    close(ready[1]);
    // Reading ends at the newline or at end of file: "7" and a newline give display ":7", while a
    // child that exits early leaves this empty.
    std::string number;
    char c = 0;
    while (pid > 0 && read(ready[0], &c, 1) == 1 && c != '\n') number += c;
    close(ready[0]);
    if (pid <= 0 || number.empty()) {
        if (pid > 0) {
            kill(pid, SIGTERM);
            waitpid(pid, nullptr, 0);
        }
        why = "Xvfb did not start";
        return {};
    }
    xvfb_pid = pid;
    std::atexit(stop_xvfb);
    const std::string display = ":" + number;
    // SDL looks up DISPLAY in the environment, so windows opened later in this process find the
    // new server.
    setenv("DISPLAY", display.c_str(), 1);
    return display;
}

}  // namespace korva::bench
