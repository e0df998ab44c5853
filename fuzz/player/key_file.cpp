// Key files: any text parses without crashing, a bad line is reported by
// its number in one line, and what a good file holds, written back as a
// key file, reads back as the same keys.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "player/keys.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    using namespace korva;
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    KeyFileError error;
    auto entries = parse_key_file(text, error);
    if (!entries) {
        const auto lines = static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n'));
        if (error.line < 1 || error.line > lines + 1) std::abort();
        if (error.what.empty() || error.what.find('\n') != std::string::npos) std::abort();
        return 0;
    }
    // The keys in the order they enter: by frame, a frame's in file order.
    std::stable_sort(entries->begin(), entries->end(),
                     [](const TypedText& a, const TypedText& b) { return a.frame < b.frame; });
    KeyLog log;
    for (const TypedText& t : *entries) log_keys(log, t.frame, t.bytes);
    KeyFileError again;
    const auto back = parse_key_file(format_key_file(log), again);
    if (!back || *back != log) std::abort();
    return 0;
}
