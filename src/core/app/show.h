// The whole show: every subsystem's record in one place, the start-up and
// the script that drives the effects. Frontends drive it one frame at a
// time through app/core.h.
#pragma once

#include <cstddef>
#include <cstdint>

#include "core/balls/ball_controls.h"
#include "core/balls/ball_object.h"
#include "core/balls/sprite.h"
#include "core/engine3d/engine3d.h"
#include "core/logo/logo.h"
#include "core/pc/pc.h"
#include "core/screen/buffers.h"
#include "core/screen/screen.h"
#include "core/stars/random.h"
#include "core/stars/starfield.h"
#include "core/text/scroller.h"
#include "core/text/typewriter.h"

namespace korva {

// Where the script stands, for anyone watching the show run (tests, tools).
enum class ShowPhase : uint8_t { StartUp, A, B, C, D, E, F, G, H };

// Where the script resumes on the next step. Every pass does the work before
// its wait, waits (time moves to a retrace start: a frame), then does the
// rest; the show stops between two steps only right after a wait.
enum class ScriptStage : uint8_t {
    kStartUp,      // nothing has run yet
    kPhaseBegins,  // the phase's one-off work, then its first pass
    kPassBegins,   // a new pass of the current phase
    kAfterWait,    // the rest of the pass whose wait has just returned
    kOver,         // the show has exited
};

struct ScriptState {
    ShowPhase phase = ShowPhase::StartUp;
    ScriptStage stage = ScriptStage::kStartUp;
    uint32_t pass = 0;        // passes begun, counting every phase from 1
    uint32_t phase_pass = 0;  // passes begun in the current phase, from 1
    uint16_t lines_left = 0;  // lines still to type in phase D after the current one
    bool line_done = false;   // phase D: this pass's typing finished its line
};

// What the frontend has taken of the show so far.
struct StepState {
    uint64_t frame = 0;           // the frame the caller may look at now
    std::size_t edges_taken = 0;  // speaker changes handed out, dropped on the next step
    // The phase of the script whose work reached that frame: a frame met in
    // the busy-wait of a phase's last pass is that phase's, even though the
    // next phase has begun by the time the step returns.
    ShowPhase phase = ShowPhase::StartUp;
};

// Every record of the show, plain data. The buffers and the sprite program
// point into the PC's memory; Show keeps them pointing into its own.
struct ShowRecords {
    Pc pc;
    Buffers buffers;  // set by the start-up
    Screen screen;
    BallControls controls;
    Typewriter typewriter;
    Scroller scroller;
    RotationTables rotation;  // shared by the logo and the ball object
    Logo logo;
    SpriteProgram sprite;
    BallObject ball;
    RandomGenerator random;
    Starfield stars;
    ScriptState script;
    StepState step;
    int32_t background_paragraph = -1;  // the blocks the start-up was handed
    int32_t sprite_paragraph = -1;
};

// A show. Copying one gives an independent show (a snapshot) that steps on
// to the same frames: the copy's buffers point into its own memory.
struct Show : ShowRecords {
    explicit Show(uint32_t memory_kib = kDefaultMemoryKib);
    Show(const Show& other);
    Show(Show&& other) noexcept;
    Show& operator=(const Show& other);
    Show& operator=(Show&& other) noexcept;
    ~Show() = default;
};

// The three lines the typewriter types in the show, zero-terminated.
inline constexpr uint8_t kWelcomeLine[] = "WELCOME TO ...";
inline constexpr uint8_t kTitleLine[] = "KORVA DEMO V0.1     DECEMBER THE 20TH 2026";
inline constexpr uint8_t kCreditsLine[] = "CODE AND GRAPHICS KORVA";
static_assert(sizeof kWelcomeLine - 1 == 14);
static_assert(sizeof kTitleLine - 1 == 42);
static_assert(sizeof kCreditsLine - 1 == 23);

inline constexpr ScreenOffset kWelcomeRow = 130 * kScreenWidth;
inline constexpr ScreenOffset kTitleRow = 60 * kScreenWidth;
inline constexpr ScreenOffset kCreditsRow = 140 * kScreenWidth;

// Brings the machine into the state the show needs. When an allocation
// fails it takes the out-of-memory exit and returns false.
bool start_up(Show& show);

// Runs the script from where it stands to its next stop: the end of a wait,
// or the exit. A wait that returns at once (inside a retrace nobody has
// waited for yet) is no stop.
void run_script_stage(Show& show);

}  // namespace korva
