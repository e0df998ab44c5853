// Takes that verify themselves: the key file of --save-keys starts with
// comment lines (which readers of plain key files skip) that name the
// program and its version, the settings that shape the frames, and the
// checksums of some of the frames the take played:
//
//     # korva-demo VERSION take
//     # memory 640
//     # check 701 xxxxxxxx
//     # check 1402 xxxxxxxx
//     # end 3000 xxxxxxxx
//
// `check N C`: the --checksums value of frame N, for every 701st frame;
// `end N C`: the last frame of the take and its value. --verify replays
// the take and compares.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "player/keys.h"

namespace korva {

// A check is kept for every this many frames (ten seconds of the show).
inline constexpr uint64_t kTakeCheckFrames = 701;

struct TakeCheck {
    uint64_t frame = 0;  // 0: none
    uint32_t checksum = 0;
    friend bool operator==(const TakeCheck&, const TakeCheck&) = default;
};

struct TakeHeader {
    std::string version;  // of the program that saved it (read back; written as the running one)
    uint32_t memory_kib = 640;
    std::vector<TakeCheck> checks;  // frames ascending
    TakeCheck end;                  // the last frame
    friend bool operator==(const TakeHeader&, const TakeHeader&) = default;
};

// The key file of a take: the header lines (naming this program's
// version), then format_key_file's text.
std::string format_take(const KeyLog& log, const TakeHeader& header);

// The header lines of a take's text (its other lines are left to
// parse_key_file). Lines `# check`, `# end` and `# memory` must be well
// formed, the checks ascending and none past the end; on the first bad one
// returns nothing and says which line and what is wrong.
std::optional<TakeHeader> parse_take_header(std::string_view text, KeyFileError& error);

// Whether the header has anything to verify.
inline bool take_has_checks(const TakeHeader& header) {
    return header.end.frame != 0 || !header.checks.empty();
}

// "frame N differs (wanted C1, got C2)": the line --verify gives for the
// first frame that differs.
std::string take_difference(const TakeCheck& wanted, uint32_t got);

}  // namespace korva
