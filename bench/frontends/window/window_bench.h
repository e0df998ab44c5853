// The window benchmarks, registered only where an X display can be had.
#pragma once

#include <string>

namespace korva::bench {

void register_window_benchmarks();

// A display for the window benchmarks: $DISPLAY when set, or a private
// Xvfb started here (and stopped at exit). Empty with the reason in `why`
// when there is neither.
std::string find_display(std::string& why);

}  // namespace korva::bench
