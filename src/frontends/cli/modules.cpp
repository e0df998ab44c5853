#include "frontends/cli/modules.h"

#include <dlfcn.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <system_error>

#include "app/exits.h"

namespace korva {

namespace {

// The directory of the running program, or empty when it cannot be told.
std::string program_dir() {
    std::error_code ec;
    const std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", ec);
    return ec ? std::string() : self.parent_path().string();
}

}  // namespace

std::vector<std::string> module_paths(const std::string& program_dir, const char* file_name) {
    const std::filesystem::path dir(program_dir);
    return {(dir / file_name).string(),
            (dir.parent_path() / "lib" / "korva-demo" / file_name).string()};
}

int run_window_module(const Options& options) {
    const std::string dir = program_dir();
    std::string tried;
    void* module = nullptr;
    if (!dir.empty()) {
        for (const std::string& path : module_paths(dir, kWindowModule)) {
            module = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
            if (module != nullptr) break;
            const char* why = dlerror();
            // A module that is there but does not load says why; one that is
            // not there only says where it was looked for.
            if (access(path.c_str(), F_OK) == 0 && why != nullptr) {
                tried = why;
                break;
            }
            tried += (tried.empty() ? "" : ", ") + path;
        }
    }
    using Entry = int (*)(const Options*);
    Entry entry = nullptr;
    if (module != nullptr) {
        entry = reinterpret_cast<Entry>(dlsym(module, "korva_window_main"));
        if (entry == nullptr) tried = std::string("no window entry in the module: ") + dlerror();
    }
    if (entry == nullptr) {
        std::fprintf(stderr, "%s: cannot load the window module (%s)\n", kProgramName,
                     dir.empty() ? "the program's own path is unknown" : tried.c_str());
        return kExitFailure;
    }
    // The module stays loaded until the program ends: what it registered
    // to run at exit lives in it.
    return entry(&options);
}

}  // namespace korva
