#include "frontends/loader/modules.h"

#include <dlfcn.h>
#include <unistd.h>

#include <filesystem>
#include <system_error>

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

void* module_entry(const char* file_name, const char* symbol, std::string& error) {
    const std::string dir = program_dir();
    if (dir.empty()) {
        error = std::string("cannot load ") + file_name + ": the program's own path is unknown";
        return nullptr;
    }
    std::string tried;
    void* module = nullptr;
    for (const std::string& path : module_paths(dir, file_name)) {
        // The module stays loaded until the program ends: what it
        // registered to run at exit lives in it.
        module = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
        if (module != nullptr) break;
        const char* why = dlerror();
        // A module that is there but does not load says why; one that is
        // not there only says where it was looked for.
        if (access(path.c_str(), F_OK) == 0 && why != nullptr) {
            error = std::string("cannot load ") + why;
            return nullptr;
        }
        tried += (tried.empty() ? "" : ", ") + path;
    }
    if (module == nullptr) {
        error = std::string("cannot load ") + file_name + " (looked for " + tried + ")";
        return nullptr;
    }
    void* entry = dlsym(module, symbol);
    if (entry == nullptr) {
        error = std::string("cannot load ") + file_name + ": no " + symbol + " in it";
    }
    return entry;
}

}  // namespace korva
