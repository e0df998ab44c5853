// The configuration file, the window's state and user-dirs.dirs: arbitrary
// text never crashes their readers; a bad configuration line is one line
// naming the file and a line the text has, and whatever is accepted lies
// within the options' ranges.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "frontends/cli/config.h"
#include "outputs/window_state.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    using namespace korva;
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    Settings o;
    std::vector<std::string_view> said;
    std::string error;
    if (!apply_config_text(text, "/c/f.conf", "/home/u", o, said, error)) {
        const std::string lead = "korva-demo: /c/f.conf:";
        if (error.rfind(lead, 0) != 0) std::abort();
        if (error.find('\n') != std::string::npos || error.size() > 400) std::abort();
        const std::size_t line = std::strtoull(error.c_str() + lead.size(), nullptr, 10);
        const std::size_t lines =
            1 + static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n'));
        if (line < 1 || line > lines) std::abort();
    } else {
        if (o.scale && (*o.scale < 1 || *o.scale > kMaxScale)) std::abort();
        if (o.volume > kMaxVolume) std::abort();
        for (std::size_t i = 0; i < said.size(); ++i) {
            for (std::size_t j = i + 1; j < said.size(); ++j) {
                if (said[i] == said[j]) std::abort();
            }
        }
    }
    const WindowState s = parse_window_state(text);
    if (s.volume && *s.volume > kMaxVolume) std::abort();
    if (s.size && (s.size->width < 1 || s.size->height < 1)) std::abort();
    if (s.size && (s.size->width > kMaxWindowSide || s.size->height > kMaxWindowSide)) std::abort();
    const UserDirs dirs = parse_user_dirs(text, "/home/u");
    for (const std::string& d : {dirs.pictures, dirs.videos}) {
        if (!d.empty() && d.front() != '/') std::abort();
    }
    return 0;
}
