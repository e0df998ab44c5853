/*
 * Builds a capture's name from time and frame, then tries numbered variants until one is free. The
 * path is only looked up, not created, so captures still being written must be passed in
 * `reserved`.
 */
#include "outputs/capture_name.h"

#include <algorithm>
#include <cinttypes>
#include <cstdio>
#include <filesystem>
#include <system_error>

namespace korva {

std::string capture_file_name(const std::tm& local, uint64_t frame, std::string_view extension) {
    char text[96];
    // tm counts years from 1900 and months from 0. The extension is a view that need not end in a
    // null, hence the explicit length.
    std::snprintf(text, sizeof text, "korva-demo-%04d%02d%02d-%02d%02d%02d-f%06" PRIu64 ".%.*s",
                  local.tm_year + 1900, local.tm_mon + 1, local.tm_mday, local.tm_hour,
                  local.tm_min, local.tm_sec, frame, static_cast<int>(extension.size()),
                  extension.data());
    return text;
}

std::string unused_capture_path(const std::string& dir, const std::tm& local, uint64_t frame,
                                std::string_view extension,
                                const std::vector<std::string>& reserved) {
    namespace fs = std::filesystem;
    const fs::path base = dir.empty() ? fs::path() : fs::path(dir);
    std::string name = capture_file_name(local, frame, extension);
    const std::string stem = name.substr(0, name.size() - extension.size() - 1);
    std::error_code ec;
    auto taken = [&](const std::string& n) {
        const fs::path p = base / n;
        // symlink_status does not follow links, so a dangling link also counts as taken.
        // `reserved` is compared as text, so its paths must be spelled with the same `dir`.
        return fs::exists(fs::symlink_status(p, ec)) ||
               std::find(reserved.begin(), reserved.end(), p.string()) != reserved.end();
    };
    for (int n = 2; taken(name); ++n) {
        name = stem + "-" + std::to_string(n) + "." + std::string(extension);
    }
    return (base / name).string();
}

std::tm local_time_now() {
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    return local;
}

}  // namespace korva
