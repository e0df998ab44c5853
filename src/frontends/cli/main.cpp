// korva-demo: plays the show in a window, or headless for recording and
// checking (see --help).
#include <cstdio>
#include <exception>
#include <string>
#include <string_view>
#include <vector>

#include "app/exits.h"
#include "frontends/cli/headless.h"
#include "frontends/cli/options.h"
#include "frontends/version.h"
#include "frontends/window/window.h"

int main(int argc, char** argv) {
    using namespace korva;
    try {
        std::vector<std::string_view> args(argv + (argc > 0 ? 1 : 0), argv + argc);
        ParseResult parsed = parse_options(args);
        switch (parsed.action) {
            case ParseAction::kError:
                std::fprintf(stderr, "%s\n", parsed.error.c_str());
                return kExitUsage;
            case ParseAction::kHelp:
                std::fputs(usage_text().c_str(), stdout);
                return 0;
            case ParseAction::kVersion:
                std::printf("%s %s\n", kProgramName, version_string());
                return 0;
            case ParseAction::kRun:
                break;
        }
        if (std::string error; !load_key_file(parsed.options, error)) {
            std::fprintf(stderr, "%s\n", error.c_str());
            return kExitUsage;
        }
        // Checksum lines are gathered in a large buffer, so that a line costs
        // no system call.
        static char out_buffer[1 << 20];
        if (parsed.options.checksums) std::setvbuf(stdout, out_buffer, _IOFBF, sizeof out_buffer);
        if (parsed.options.headless) return run_headless(parsed.options, stdout);
        return run_window(parsed.options);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "%s: %s\n", kProgramName, e.what());
        return kExitFailure;
    }
}
