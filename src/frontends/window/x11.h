// What happens to a window on X11 from outside the program, and what only
// X11 can tell. Xlib's defaults end the process at once when the server
// goes away or when a request names a window another client destroyed
// (xdotool windowclose); here the first sets a flag the loop ends the run
// on, cleanly, and the second is taken as the window being closed. Without
// X11 (another video driver, or a build without Xlib) nothing here does
// anything.
#pragma once

#include <SDL.h>

namespace korva {

struct X11Window {
    void* display = nullptr;     // the Display, while watched
    unsigned long window = 0;    // the window's id
    bool display_lost = false;   // the connection to the server broke
    bool destroyed = false;      // another client destroyed the window
    bool window_manager = true;  // a window manager runs (it does full screen)
};

// Makes the program's error handler the process's, before SDL starts on
// X11: SDL keeps the handler it finds and puts it back when it quits, just
// before it closes its connections to the server, and an error about the
// window that comes in then is harmless too (SDL's wake-up for a wait for
// events can cross the window's end).
void prepare_x11_errors();

// Starts watching `window`: a broken connection sets `display_lost`, and
// errors about the window once it is gone are no longer fatal. `x` must
// stay where it is until unwatch_x11_window. Also finds out whether a
// window manager runs.
void watch_x11_window(X11Window& x, SDL_Window* window);

// Whether the event (an SDL_SYSWMEVENT, enabled by watch_x11_window) says
// the window was destroyed; sets `destroyed` then.
bool x11_window_destroyed(X11Window& x, const SDL_Event& event);

// While trapped, X protocol errors are failed requests of a probe, not
// faults: OpenGL's set-up makes requests that a display without the driver
// they need refuses. end_x11_trap first waits for the server's answers to
// everything sent on `window`'s connection (none given: nothing to wait
// for) and returns whether any error came in meanwhile.
void begin_x11_trap();
bool end_x11_trap(SDL_Window* window);

// Call after SDL has destroyed the window and before the display closes:
// collects what the server still has to say about the window. Errors about
// it stay harmless to the end of the process.
void unwatch_x11_window(X11Window& x);

}  // namespace korva
