// The window as a module of its own: SDL and the libraries it brings are
// loaded only by a run that opens a window, never by a headless one. The
// program finds this entry by name (frontends/cli/modules.h). The program
// may carry a C++ library of its own, so nothing but the options, the stop
// request and the exit status crosses: failures are reported here.
#include <cstdio>
#include <exception>

#include "core/app/exits.h"
#include "frontends/window/window.h"
#include "player/settings.h"

extern "C" __attribute__((visibility("default"))) int korva_window_main(
    const korva::Settings* options, const korva::StopRequest* stop) {
    try {
        return korva::run_window(*options, *stop);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "%s: %s\n", korva::kProgramName, e.what());
    } catch (...) {
        std::fprintf(stderr, "%s: the window failed\n", korva::kProgramName);
    }
    return korva::kExitFailure;
}
