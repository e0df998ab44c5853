// Errors the X server reports about the program's window after it is gone.
// SDL keeps a second connection to the server, on which it sends a wake-up
// to the window while the program waits for events (as it does paused);
// one that crosses the window's end comes back as an error only when SDL
// closes that connection, after it has put back the error handler it found
// when it started. Xlib's own would print the error and end the process
// with status 1 after a show that ended well; the program's must be the one
// found, and take errors about the gone window as harmless.
#include <SDL.h>
#include <gtest/gtest.h>
#include <sys/types.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <string>

#include "frontends/window/view.h"
#include "support/program.h"

// Last: Xlib's macros (None, Bool, ...) clash with names in the others.
#include <X11/Xlib.h>

namespace korva {
namespace {

using namespace korva::testing;
using namespace std::chrono_literals;

// In a child process of its own: what Xlib's handler would end is its exit.
int gone_window_error_status(const std::string& display) {
    setenv("DISPLAY", display.c_str(), 1);
    // The connection SDL's wake-up would go over, opened first: with the
    // window's own closed the server would otherwise have no client left
    // and reset itself, refusing connections for a while.
    Display* other = XOpenDisplay(display.c_str());
    if (other == nullptr) return 6;
    View view;
    Settings options;
    options.scale = 1;
    options.mute = true;
    std::string error;
    if (!open_view(view, options, "korva errors", error)) return 3;
    const unsigned long window = view.x11.window;
    if (window == 0) return 4;
    if (!close_view(view)) return 5;
    SDL_Quit();
    // As SDL's wake-up would: an event sent to the window, now gone.
    XEvent event{};
    event.xclient.type = ClientMessage;
    event.xclient.format = 8;
    XSendEvent(other, window, False, NoEventMask, &event);
    XSync(other, False);
    XCloseDisplay(other);
    return 0;
}

TEST(X11Errors, AnErrorAboutTheGoneWindowAfterSdlQuitIsHarmless) {
    if (!have_program("Xvfb")) GTEST_SKIP() << "needs Xvfb";
    VirtualScreen screen;
    ASSERT_TRUE(screen.start()) << "could not start Xvfb";
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) _exit(gone_window_error_status(screen.display()));
    const auto status = wait_for(child, 20s);
    ASSERT_TRUE(status) << "the child did not end";
    EXPECT_EQ(*status, 0) << "1: Xlib's handler ended the process on the error";
}

}  // namespace
}  // namespace korva
