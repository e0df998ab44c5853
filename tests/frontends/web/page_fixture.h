// What the web player's tests share: keys from a key file's text, the
// checksum line a straight run gives, and a player that is playing live.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "frontends/web/player.h"
#include "player/keys.h"
#include "support/straight_run.h"

namespace korva::testing {

// The entries of a key file's text; the test fails on a bad one.
inline std::vector<TypedText> keys_of(std::string_view text) {
    KeyFileError error;
    auto typed = parse_key_file(text, error);
    EXPECT_TRUE(typed.has_value()) << "line " << error.line << ": " << error.what;
    return typed.value_or(std::vector<TypedText>{});
}

// Frame n's line of --checksums in `run`.
inline std::string line_of(const StraightRun& run, uint64_t n) {
    char buffer[40];
    std::snprintf(buffer, sizeof buffer, "%llu %08x", static_cast<unsigned long long>(n),
                  run.checksums.at(n));
    return buffer;
}

// A paced player (with sound) run to `frame` as the page starts one with
// ?from=, then playing live.
inline std::unique_ptr<WebPlayer> live_player(std::string_view keys = "", uint64_t frame = 1) {
    PageSettings settings;
    settings.typed = keys_of(keys);
    auto player = make_web_player(settings);
    run_player_to(*player, frame, UINT64_MAX);
    start_live_play(*player);
    return player;
}

// The key file of what entered the player's show, read back.
inline KeyLog entered(const WebPlayer& player) {
    return key_log(player.player.timeline);
}

}  // namespace korva::testing
