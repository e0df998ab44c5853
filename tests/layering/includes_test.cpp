// The include rules of HACKING.md's layout table: four layers, each
// including only those below it (core, player, outputs, frontends), the
// folders inside a layer kept apart where the table says so, and the
// system headers of the two portable layers limited to what builds
// anywhere (no thread, clock, file, window or encoder).
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <regex>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace {

namespace fs = std::filesystem;

const fs::path kSrc = fs::path(KORVA_SOURCE_DIR) / "src";

struct Include {
    std::string path;
    bool system = false;  // <...>
};

std::vector<Include> includes_of(const fs::path& file) {
    static const std::regex include(R"(^\s*#\s*include\s*([<"])([^>"]+)[>"])");
    std::vector<Include> out;
    std::ifstream in(file);
    std::string line;
    while (std::getline(in, line)) {
        std::smatch m;
        if (std::regex_search(line, m, include)) out.push_back({m[2], m[1] == "<"});
    }
    return out;
}

bool starts_with(const std::string& s, const std::string& prefix) {
    return s.rfind(prefix, 0) == 0;
}

bool is_source(const fs::path& p) {
    return p.extension() == ".h" || p.extension() == ".cpp";
}

// The sources under src/DIR, its subfolders included, relative to src/.
std::vector<fs::path> sources_under(const std::string& dir) {
    std::vector<fs::path> out;
    for (const auto& e : fs::recursive_directory_iterator(kSrc / dir)) {
        if (e.is_regular_file() && is_source(e.path())) out.push_back(fs::relative(e.path(), kSrc));
    }
    std::sort(out.begin(), out.end());
    return out;
}

// A folder of src/ and what its files may include of ours: paths starting
// with one of `ours`, or exactly one of `exact`.
struct Rule {
    std::string dir;
    std::vector<std::string> ours;
    std::vector<std::string> exact = {};
};

const std::vector<std::string> kEffects = {"core/screen/", "core/text/",  "core/engine3d/",
                                           "core/logo/",   "core/balls/", "core/stars/"};

std::vector<std::string> with(std::vector<std::string> a, const std::vector<std::string>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// The most specific rule for a file: the one of the longest folder that holds it.
const Rule* rule_for(const std::vector<Rule>& rules, const fs::path& file) {
    const Rule* best = nullptr;
    const std::string path = file.generic_string();
    for (const Rule& r : rules) {
        if (starts_with(path, r.dir + "/") &&
            (best == nullptr || r.dir.size() > best->dir.size())) {
            best = &r;
        }
    }
    return best;
}

TEST(Layering, OurIncludesRunOnlyDownward) {
    const std::vector<std::string> core = {"core/"};
    const std::vector<std::string> player = {"core/", "player/"};
    const std::vector<std::string> outputs = {"core/", "player/", "outputs/"};
    const std::vector<Rule> rules = {
        {"core/pc", {"core/pc/"}},
        {"core/screen", with({"core/pc/"}, kEffects)},
        {"core/text", with({"core/pc/"}, kEffects)},
        {"core/engine3d", with({"core/pc/"}, kEffects)},
        {"core/logo", with({"core/pc/"}, kEffects)},
        {"core/balls", with({"core/pc/"}, kEffects)},
        {"core/stars", with({"core/pc/"}, kEffects)},
        {"core/app", core},
        {"player", player},
        {"outputs", outputs},
        // The frontends stand side by side: none includes another, but for
        // the command line, which starts them all, and the loader, which
        // the command line and the window use to reach their modules.
        {"frontends/headless", with(outputs, {"frontends/headless/"})},
        {"frontends/window", with(outputs, {"frontends/window/", "frontends/loader/"})},
        {"frontends/loader",
         with(player, {"frontends/loader/"}),
         {"outputs/video/video_writer.h", "outputs/video/module/api.h"}},
        {"frontends/cli", with(outputs, {"frontends/"})},
        // The page builds for the browser: the player, and the show through
        // its one header.
        {"frontends/web", {"player/", "frontends/web/"}, {"core/app/core.h"}},
    };
    std::size_t files = 0;
    for (const fs::path& file : sources_under(".")) {
        ++files;
        const Rule* rule = rule_for(rules, file);
        ASSERT_NE(rule, nullptr) << file << " lies in no folder of the layout";
        for (const Include& inc : includes_of(kSrc / file)) {
            if (inc.system) continue;
            const bool allowed =
                std::any_of(rule->ours.begin(), rule->ours.end(),
                            [&](const std::string& p) { return starts_with(inc.path, p); }) ||
                std::find(rule->exact.begin(), rule->exact.end(), inc.path) != rule->exact.end();
            EXPECT_TRUE(allowed) << file << " includes \"" << inc.path << "\"";
        }
    }
    EXPECT_GT(files, 100u);  // the scan found the sources
}

// The show and the player build anywhere, the browser included, and take
// no time, thread, file or device of the machine: their system headers
// come from this list (the C and C++ libraries' values, containers and
// algorithms; the player's CRC-32 and SSE2 helpers).
TEST(Layering, TheCoreAndThePlayerUseOnlyPortableSystemHeaders) {
    const std::set<std::string> core = {"algorithm",   "array",       "bit",     "cmath",
                                        "cstddef",     "cstdint",     "cstring", "limits",
                                        "numbers",     "optional",    "span",    "string",
                                        "string_view", "type_traits", "utility", "vector"};
    std::set<std::string> player = core;
    for (const char* h : {"charconv", "csignal", "iterator", "memory", "system_error",
                          "emmintrin.h", "libdeflate.h"}) {
        player.insert(h);
    }
    for (const auto& [dir, allowed] :
         {std::pair{"core", &core}, std::pair{"player", &std::as_const(player)}}) {
        for (const fs::path& file : sources_under(dir)) {
            for (const Include& inc : includes_of(kSrc / file)) {
                if (!inc.system) continue;
                EXPECT_TRUE(allowed->count(inc.path) != 0)
                    << file << " includes <" << inc.path << ">";
            }
        }
    }
}

// The outputs write files but open no window; only the video writer's
// implementation sees the encoding libraries, and its interface shows none
// of their types, so that they are loaded only by runs that make a video.
// SDL, SDL_ttf, Xlib and OpenGL are the window's alone.
TEST(Layering, OnlyTheVideoWriterSeesTheEncodersAndOnlyTheWindowSeesSdl) {
    for (const fs::path& file : sources_under(".")) {
        const std::string path = file.generic_string();
        const bool window = starts_with(path, "frontends/window/");
        const bool encoder = starts_with(path, "outputs/video/") &&
                             path != "outputs/video/video_writer.h" &&
                             path != "outputs/video/module/api.h";
        for (const Include& inc : includes_of(kSrc / file)) {
            if (!inc.system) continue;
            if (starts_with(inc.path, "SDL") || starts_with(inc.path, "X11/") ||
                starts_with(inc.path, "epoxy/")) {
                EXPECT_TRUE(window) << file << " includes <" << inc.path << ">";
            }
            if (starts_with(inc.path, "libav") || starts_with(inc.path, "libsw")) {
                EXPECT_TRUE(encoder) << file << " includes <" << inc.path << ">";
            }
        }
    }
    for (const char* header : {"outputs/video/video_writer.h", "player/video_format.h"}) {
        for (const Include& inc : includes_of(kSrc / header)) {
            EXPECT_NE(inc.path, "outputs/video/encoder.h") << header;
        }
    }
}

}  // namespace
