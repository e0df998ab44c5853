// A request to end a run early, made from outside the run: the program's
// signal handler stores the signal's number, and the run's loop looks at it
// between frames, so that it finishes the frame it is on and every output
// before it ends. Nothing else happens in the handler.
#pragma once

#include <csignal>

namespace korva {

struct StopRequest {
    const volatile std::sig_atomic_t* signal = nullptr;  // holds 0 until a stop is asked for
};

// The signal that asked the run to stop, or 0.
inline int stop_requested(const StopRequest& request) {
    return request.signal != nullptr ? static_cast<int>(*request.signal) : 0;
}

}  // namespace korva
