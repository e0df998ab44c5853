// Includes run downward only: the PC and the effects know nothing of the
// show or the frontends, the show knows nothing of the frontends, and the
// frontends' portable layer and the web page (built for the browser)
// nothing of windows, files or the command line.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <regex>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

struct Rule {
    std::string dir;  // under src/, files directly in it (or below)
    bool recursive;
    std::vector<std::string> forbidden;     // include paths that may not appear
    std::vector<std::string> allowed = {};  // exact paths allowed all the same
};

std::vector<std::string> includes_of(const fs::path& file) {
    static const std::regex include(R"(^\s*#\s*include\s*[<"]([^>"]+)[>"])");
    std::vector<std::string> out;
    std::ifstream in(file);
    std::string line;
    while (std::getline(in, line)) {
        std::smatch m;
        if (std::regex_search(line, m, include)) out.push_back(m[1]);
    }
    return out;
}

TEST(Layering, IncludesRunDownward) {
    const fs::path src = fs::path(KORVA_SOURCE_DIR) / "src";
    const std::vector<std::string> show_and_up = {"app/", "frontends/"};
    const std::vector<Rule> rules = {
        {"pc", true, show_and_up},
        {"screen", true, show_and_up},
        {"text", true, show_and_up},
        {"engine3d", true, show_and_up},
        {"logo", true, show_and_up},
        {"balls", true, show_and_up},
        {"stars", true, show_and_up},
        {"app", true, {"frontends/"}},
        {"frontends",
         false,
         {"frontends/window/", "frontends/output/", "frontends/cli/", "frontends/web/", "SDL",
          "png.h", "zlib.h", "libav"}},
        {"frontends/output", true, {"frontends/window/", "SDL"}},
        // The web page builds for the browser: the portable frontends and
        // the show through its core only.
        {"frontends/web",
         true,
         {"frontends/window/", "frontends/output/", "frontends/cli/", "frontends/video/", "SDL",
          "png.h", "zlib.h", "libav", "app/", "pc/", "screen/", "text/", "engine3d/", "logo/",
          "balls/", "stars/"},
         {"app/core.h"}},
        {"frontends/video",
         true,
         {"frontends/window/", "frontends/cli/", "frontends/output/", "SDL"}},
        // Finding the modules needs nothing of what they hold.
        {"frontends/loader",
         true,
         {"app/", "frontends/window/", "frontends/output/", "frontends/cli/", "frontends/video/",
          "frontends/web/", "SDL", "libav"}},
    };
    int files = 0;
    for (const Rule& rule : rules) {
        const fs::path dir = src / rule.dir;
        ASSERT_TRUE(fs::is_directory(dir)) << dir;
        std::vector<fs::path> paths;
        if (rule.recursive) {
            for (const auto& e : fs::recursive_directory_iterator(dir)) paths.push_back(e.path());
        } else {
            for (const auto& e : fs::directory_iterator(dir)) paths.push_back(e.path());
        }
        for (const fs::path& p : paths) {
            if (p.extension() != ".h" && p.extension() != ".cpp") continue;
            ++files;
            for (const std::string& inc : includes_of(p)) {
                if (std::find(rule.allowed.begin(), rule.allowed.end(), inc) !=
                    rule.allowed.end()) {
                    continue;
                }
                for (const std::string& bad : rule.forbidden) {
                    EXPECT_NE(inc.rfind(bad, 0), 0u) << fs::relative(p, src) << " includes " << inc;
                }
            }
        }
    }
    EXPECT_GT(files, 40);  // the scan found the sources
}

// The video writer's interface shows nothing of the encoding libraries, so
// that they can be loaded only by runs that make a video.
TEST(Layering, VideoInterfaceShowsNoEncoderTypes) {
    const fs::path dir = fs::path(KORVA_SOURCE_DIR) / "src" / "frontends" / "video";
    for (const char* header : {"video_writer.h", "video_format.h"}) {
        const std::vector<std::string> includes = includes_of(dir / header);
        EXPECT_FALSE(includes.empty()) << header;
        for (const std::string& inc : includes) {
            EXPECT_EQ(inc.find("libav"), std::string::npos) << header << " includes " << inc;
            EXPECT_EQ(inc.find("libsw"), std::string::npos) << header << " includes " << inc;
            EXPECT_NE(inc, "frontends/video/encoder.h") << header;
        }
    }
}

}  // namespace
