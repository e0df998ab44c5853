// Typed text and quoting: `N:TEXT` parses without crashing, what it gives
// encodes back to a text that parses to the same bytes, any bytes survive
// an encode and decode, and quoted values and paths are short lines with
// no control bytes.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "player/keys.h"

namespace {

bool clean_line(const std::string& quoted, std::size_t most) {
    if (quoted.size() > most) return false;
    for (const char c : quoted) {
        const auto u = static_cast<unsigned char>(c);
        if (u < 0x20 || u == 0x7F) return false;
    }
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    using namespace korva;
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    std::string error;
    if (const auto typed = parse_typed_text(input, error)) {
        const std::string again =
            std::to_string(typed->frame) + ":" + encode_typed_text(typed->bytes);
        std::string error2;
        const auto back = parse_typed_text(again, error2);
        if (!back || *back != *typed) std::abort();
    } else if (error.empty() || error.find('\n') != std::string::npos) {
        std::abort();
    }
    const auto decoded = decode_typed_text(encode_typed_text(input), error);
    if (!decoded || *decoded != input) std::abort();
    if (!clean_line(quote_value(input), 4 * 60 + 5)) std::abort();
    if (!clean_line(quote_path(input), 4 * 120 + 20)) std::abort();
    return 0;
}
