// The command line: arbitrary arguments (the input split at NUL bytes)
// never crash the parser, an error is one line naming the program, and
// whatever is accepted lies within the options' ranges.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>
#include <vector>

#include "core/pc/pc.h"
#include "frontends/cli/options.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    using namespace korva;
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    std::vector<std::string_view> args;
    for (std::size_t at = 0; at <= input.size();) {
        const std::size_t end = std::min(input.find('\0', at), input.size());
        args.push_back(input.substr(at, end - at));
        at = end + 1;
    }
    const ParseResult r = parse_options(args);
    if (r.action == ParseAction::kError) {
        if (r.error.rfind("korva-demo: ", 0) != 0) std::abort();
        if (r.error.find('\n') != std::string::npos || r.error.size() > 400) std::abort();
        return 0;
    }
    if (!r.error.empty()) std::abort();
    if (r.action != ParseAction::kRun) return 0;
    const Settings& o = r.options;
    if (o.memory_kib > kMaxMemoryKib) std::abort();
    if (o.scale && (*o.scale < 1 || *o.scale > kMaxScale)) std::abort();
    if (o.frames && (*o.frames < 1 || *o.frames > kMaxFrameNumber)) std::abort();
    // With a key file, whether the keys end the run is known once it is
    // read; a take to verify gives its last frame.
    if (o.headless && !o.frames && o.keys_path.empty() && o.verify_path.empty()) {
        bool escape = false;
        for (const TypedText& t : o.typed)
            escape = escape || t.bytes.find('\x1b') != std::string::npos;
        if (!escape) std::abort();
    }
    for (const TypedText& t : o.typed) {
        if (t.frame < 1 || t.frame > kMaxFrameNumber) std::abort();
    }
    return 0;
}
