// Key files: any text parses without crashing, a bad line is reported by
// its number in one line, and what a good file holds, written back as a
// key file, reads back as the same keys. The same holds for a take's
// header lines, and a take written back keeps both its keys and its header.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "player/keys.h"
#include "player/take.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    using namespace korva;
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const auto lines = static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n'));
    KeyFileError error;
    const auto header = parse_take_header(text, error);
    if (!header && (error.line < 1 || error.line > lines + 1 || error.what.empty() ||
                    error.what.find('\n') != std::string::npos)) {
        std::abort();
    }
    auto entries = parse_key_file(text, error);
    if (!entries) {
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
    if (header) {
        const std::string take = format_take(log, *header);
        const auto keys = parse_key_file(take, again);
        auto header_back = parse_take_header(take, again);
        if (!keys || *keys != log || !header_back) std::abort();
        header_back->version = header->version;  // written as the running program's
        if (*header_back != *header) std::abort();
    }
    return 0;
}
