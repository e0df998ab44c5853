/*
 * Hands the run to the window module's entry, or reports why it could not be loaded.
 */
#include "frontends/loader/window_module.h"

#include <cstdio>
#include <string>

#include "core/app/exits.h"
#include "frontends/loader/modules.h"

namespace korva {

int run_window_module(const Settings& options, StopRequest stop) {
    std::string error;
    using Entry = int (*)(const Settings*, const StopRequest*);
    // The symbol comes back untyped, so the Entry signature must match the module's function by
    // hand.
    const auto entry =
        reinterpret_cast<Entry>(module_entry(kWindowModule, "korva_window_main", error));
    if (entry == nullptr) {
        std::fprintf(stderr, "%s: the window: %s\n", kProgramName, error.c_str());
        return kExitFailure;
    }
    return entry(&options, &stop);
}

}  // namespace korva
