/*
 * Hands a window run to the entry point looked up in the window module and returns its status, or
 * prints the reason and returns kExitFailure when the lookup fails.
 */
#include "frontends/cli/modules.h"

#include <cstdio>
#include <string>

#include "app/exits.h"
#include "frontends/loader/modules.h"

namespace korva {

int run_window_module(const Options& options, StopRequest stop) {
    std::string error;
    using Entry = int (*)(const Options*, const StopRequest*);
    const auto entry =
        reinterpret_cast<Entry>(module_entry(kWindowModule, "korva_window_main", error));
    if (entry == nullptr) {
        std::fprintf(stderr, "%s: the window: %s\n", kProgramName, error.c_str());
        return kExitFailure;
    }
    return entry(&options, &stop);
}

}  // namespace korva
