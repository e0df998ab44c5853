#include "frontends/window/x11.h"

#if defined(KORVA_HAVE_X11)
#include <SDL_syswm.h>
#endif

#include <atomic>
#include <cstring>

namespace korva {

#if defined(KORVA_HAVE_X11) && defined(SDL_VIDEO_DRIVER_X11)

namespace {

// Xlib keeps one protocol error handler for the whole process and hands it
// nothing of ours, so what it needs lives here: the handler the process had
// before (Xlib's own, which prints the error and ends the process), the
// window whose errors mean "gone", and a trap for the few requests that may
// fail on purpose.
struct ErrorHandling {
    XErrorHandler fallback = nullptr;
    std::atomic<unsigned long> window{0};
    std::atomic<bool> trapping{false};
    std::atomic<bool> trapped{false};
};
ErrorHandling g_errors;

int on_x_error(Display* display, XErrorEvent* error) {
    if (g_errors.trapping) {
        g_errors.trapped = true;
        return 0;
    }
    // Requests SDL still makes for a window another client destroyed.
    const bool gone = error->error_code == BadWindow || error->error_code == BadDrawable;
    const unsigned long watched = g_errors.window;
    if (gone && watched != 0 && error->resourceid == watched) return 0;
    return g_errors.fallback != nullptr ? g_errors.fallback(display, error) : 0;
}

// The program says in its own line that the display went away.
int on_io_error(Display*) {
    return 0;
}

// Returning from here (instead of Xlib's exit) leaves the connection marked
// broken: every later call on it returns at once.
void on_io_exit(Display*, void* data) {
    static_cast<X11Window*>(data)->display_lost = true;
}

// Whether a window manager says it runs (its check window names itself).
bool window_manager_runs(Display* display) {
    const Atom check = XInternAtom(display, "_NET_SUPPORTING_WM_CHECK", False);
    auto child_of = [display, check](Window w, Window& out) {
        Atom type = None;
        int format = 0;
        unsigned long count = 0, after = 0;
        unsigned char* data = nullptr;
        const bool ok = XGetWindowProperty(display, w, check, 0, 1, False, XA_WINDOW, &type,
                                           &format, &count, &after, &data) == Success &&
                        type == XA_WINDOW && format == 32 && count == 1 && data != nullptr;
        if (ok) out = *reinterpret_cast<Window*>(data);
        if (data != nullptr) XFree(data);
        return ok;
    };
    Window wm = None, self = None;
    if (!child_of(DefaultRootWindow(display), wm)) return false;
    // A window manager that went away leaves the root's property behind;
    // its window is gone then, which the trap absorbs.
    XSync(display, False);
    g_errors.trapped = false;
    g_errors.trapping = true;
    const bool named = child_of(wm, self);
    XSync(display, False);
    g_errors.trapping = false;
    return named && !g_errors.trapped && self == wm;
}

}  // namespace

void prepare_x11_errors() {
    const XErrorHandler replaced = XSetErrorHandler(on_x_error);
    if (replaced != on_x_error) g_errors.fallback = replaced;
}

void begin_x11_trap() {
    g_errors.trapped = false;
    g_errors.trapping = true;
}

bool end_x11_trap(SDL_Window* window) {
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    if (window != nullptr && SDL_GetWindowWMInfo(window, &info) == SDL_TRUE &&
        info.subsystem == SDL_SYSWM_X11) {
        XSync(info.info.x11.display, False);
    }
    g_errors.trapping = false;
    return g_errors.trapped;
}

void watch_x11_window(X11Window& x, SDL_Window* window) {
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    if (SDL_GetWindowWMInfo(window, &info) != SDL_TRUE || info.subsystem != SDL_SYSWM_X11) return;
    Display* display = info.info.x11.display;
    x.display = display;
    x.window = info.info.x11.window;
    x.display_lost = false;
    x.destroyed = false;
    g_errors.window = x.window;
    // In place of SDL's, which hands every error on to the one it found,
    // ours (prepare_x11_errors), and puts that back when it quits.
    XSetErrorHandler(on_x_error);
    XSetIOErrorHandler(on_io_error);
    XSetIOErrorExitHandler(display, on_io_exit, &x);
    x.window_manager = window_manager_runs(display);
    SDL_EventState(SDL_SYSWMEVENT, SDL_ENABLE);
}

bool x11_window_destroyed(X11Window& x, const SDL_Event& event) {
    if (event.type != SDL_SYSWMEVENT || x.display == nullptr || event.syswm.msg == nullptr ||
        event.syswm.msg->subsystem != SDL_SYSWM_X11) {
        return false;
    }
    const XEvent& e = event.syswm.msg->msg.x11.event;
    if (e.type != DestroyNotify || e.xdestroywindow.window != x.window) return false;
    x.destroyed = true;
    return true;
}

void unwatch_x11_window(X11Window& x) {
    if (x.display == nullptr) return;
    auto* display = static_cast<Display*>(x.display);
    if (!x.display_lost) XSync(display, False);
    // The handler stays, and is the one SDL puts back when it quits: SDL
    // also talks to the server on a second connection of its own, whose
    // errors about the window come in only when SDL closes it.
    SDL_EventState(SDL_SYSWMEVENT, SDL_IGNORE);
    x.display = nullptr;
}

#else

void prepare_x11_errors() {}
void begin_x11_trap() {}
bool end_x11_trap(SDL_Window*) {
    return false;
}
void watch_x11_window(X11Window&, SDL_Window*) {}
bool x11_window_destroyed(X11Window&, const SDL_Event&) {
    return false;
}
void unwatch_x11_window(X11Window&) {}

#endif

}  // namespace korva
