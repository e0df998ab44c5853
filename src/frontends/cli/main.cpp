// korva-demo: plays the show in a window, or headless for recording and
// checking (see --help).
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <exception>
#include <string>
#include <string_view>
#include <vector>

#include "core/app/exits.h"
#include "frontends/cli/config.h"
#include "frontends/cli/options.h"
#include "frontends/headless/headless.h"
#include "frontends/loader/window_module.h"
#include "player/chapters.h"
#include "player/stop.h"
#include "player/version.h"

namespace {

// The signal that asked the run to stop. The handler stores it and does
// nothing else; the run's loop reads it between frames (StopRequest).
volatile std::sig_atomic_t g_stop_signal = 0;

extern "C" void on_stop_signal(int signal) {
    g_stop_signal = signal;
}

// Descriptors 0, 1 and 2 are taken before anything else is opened: a
// closed one would otherwise be handed to the next file opened (the WAV
// file, the display connection), and text meant for the terminal would
// land in it. A closed stream stays unusable: /dev/null opened for reading
// only, so that a write to it still fails as it would have.
void take_standard_descriptors() {
    for (int fd = 0; fd <= 2; ++fd) {
        if (fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
        const int opened = open("/dev/null", O_RDONLY);
        if (opened >= 0 && opened != fd) {
            dup2(opened, fd);
            close(opened);
        }
    }
}

// SIGINT, SIGTERM and SIGHUP end the run cleanly (after the frame it is
// on, every output finalised); a second one of the same kind ends the
// program at once. A signal that was ignored when the program started (as
// nohup does with SIGHUP) stays ignored. SIGPIPE is ignored: a reader that
// went away is a failed write, reported and ended like any other.
void handle_signals() {
    for (const int signal : {SIGINT, SIGTERM, SIGHUP}) {
        struct sigaction old {};
        if (sigaction(signal, nullptr, &old) == 0 && old.sa_handler == SIG_IGN) continue;
        struct sigaction action {};
        action.sa_handler = on_stop_signal;
        sigemptyset(&action.sa_mask);
        action.sa_flags = SA_RESTART | SA_RESETHAND;
        sigaction(signal, &action, nullptr);
    }
    std::signal(SIGPIPE, SIG_IGN);
}

// Writes the text of --help, --version or --chapters; a failed write is an
// error.
int print_text(const std::string& text) {
    if (std::fwrite(text.data(), 1, text.size(), stdout) != text.size() ||
        std::fflush(stdout) != 0) {
        std::fprintf(stderr, "%s: cannot write to standard output: %s\n", korva::kProgramName,
                     std::strerror(errno));
        return korva::kExitFailure;
    }
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    using namespace korva;
    take_standard_descriptors();
    try {
        std::vector<std::string_view> args(argv + (argc > 0 ? 1 : 0), argv + argc);
        ParseResult parsed = parse_command_line(args, process_environment());
        switch (parsed.action) {
            case ParseAction::kError:
                std::fprintf(stderr, "%s\n", parsed.error.c_str());
                return kExitUsage;
            case ParseAction::kHelp:
                return print_text(usage_text());
            case ParseAction::kVersion:
                return print_text(std::string(kProgramName) + " " + version_string() + "\n");
            case ParseAction::kChapters:
                return print_text(chapter_list_text(find_chapters()));
            case ParseAction::kRun:
                break;
        }
        if (std::string error; !load_key_file(parsed.options, error)) {
            std::fprintf(stderr, "%s\n", error.c_str());
            return kExitUsage;
        }
        handle_signals();
        const StopRequest stop{&g_stop_signal};
        // Checksum lines are gathered in a buffer, so that a line costs no
        // system call: one write per 4,500 frames or so, soon enough for a
        // failed one to stop the run within a fraction of a second.
        static char out_buffer[1 << 16];
        if (parsed.options.checksums && parsed.options.headless) {
            std::setvbuf(stdout, out_buffer, _IOFBF, sizeof out_buffer);
        }
        if (parsed.options.headless) return run_headless(parsed.options, stdout, stop);
        return run_window_module(parsed.options, stop);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "%s: %s\n", kProgramName, e.what());
        return kExitFailure;
    }
}
