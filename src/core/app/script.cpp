// The show script: the start values, phases A to G and the endless main loop.
//
// Each phase is its one-off work and then passes until it is over. A pass is
// the work before its wait, the wait (time moves to the next retrace start,
// which is a frame), and the work after it. The show stops between two steps
// only right after a wait, so every phase is written as those parts, in the
// order the pass does them; ScriptState says where the next step resumes.
#include "core/app/exits.h"
#include "core/app/keyboard.h"
#include "core/app/show.h"
#include "core/text/readout.h"

namespace korva {

namespace {

enum class Wait : uint8_t { kNextFrame, kRetraceStart };
enum class PassEnd : uint8_t { kNextPass, kPhaseOver };

struct Phase {
    ShowPhase name;
    void (*begins)(Show&);       // once, before the first pass; may be null
    bool (*pass_begins)(Show&);  // before every pass: false ends the phase there; may be null
    void (*before_wait)(Show&);  // may be null
    Wait wait;
    PassEnd (*after_wait)(Show&);  // ends early when the show exits
};

void set_initial_values(Show& s) {
    BallControls& bc = s.controls;
    bc.ball_zoom = 0;
    s.ball.ball_angle_a = s.ball.ball_angle_b = s.ball.ball_angle_c = 0;
    bc.ball_speed_a = 1;
    bc.ball_speed_b = 1;
    bc.ball_speed_c = -1;
    bc.zoom_key_step = 4096 >> 5;
    bc.ball_count = 17;
    s.scroller.scroll_pos = 0;
    s.scroller.scroll_column = 7;
    s.stars.star_grow_counter = 0;
    logo_init(s.logo);
}

// Most passes end by taking one key; ESC ends the show there.
PassEnd poll_only(Show& s) {
    poll_keyboard(s);
    return PassEnd::kNextPass;
}

// A: the welcome line is typed; the frame waits first.
PassEnd a_after_wait(Show& s) {
    if (!poll_keyboard(s)) return PassEnd::kPhaseOver;
    return typewriter_step(s.typewriter, s.buffers, s.pc) ? PassEnd::kPhaseOver
                                                          : PassEnd::kNextPass;
}

// B: the logo zooms in while the underline blinks.
void b_before_wait(Show& s) {
    cursor_blink(s.typewriter, s.buffers);
    logo_state_step(s.logo);
    logo_draw(s.logo, s.rotation, s.buffers);
}
PassEnd b_after_wait(Show& s) {
    poll_keyboard(s);
    return s.logo.logo_state == kLogoSpin ? PassEnd::kPhaseOver : PassEnd::kNextPass;
}

// C: the logo stands still; the welcome line pulses to full green and fades out.
void c_begins(Show& s) {
    s.screen.pulse_direction = 0;
}
void c_before_wait(Show& s) {
    cursor_blink(s.typewriter, s.buffers);
    logo_draw(s.logo, s.rotation, s.buffers);
    pulse_text_colour(s.screen);
    set_text_colour(s.screen, s.pc);
}
PassEnd c_after_wait(Show& s) {
    poll_keyboard(s);
    return s.screen.text_green() == 0 ? PassEnd::kPhaseOver : PassEnd::kNextPass;
}

// D: title and credits typed while the logo spins.
void d_begins(Show& s) {
    clear_text_band(s.buffers, kWelcomeRow);
    s.screen.text_green() = 50;
    set_text_colour(s.screen, s.pc);
    typewriter_start(s.typewriter, kTitleLine, kTitleRow);
    s.logo.trail_mode = kTrailTwoTone;
    s.script.lines_left = 1;
}
void d_before_wait(Show& s) {
    s.script.line_done = typewriter_step(s.typewriter, s.buffers, s.pc);
    logo_state_step(s.logo);
    logo_draw(s.logo, s.rotation, s.buffers);
}
PassEnd d_after_wait(Show& s) {
    poll_keyboard(s);
    if (s.script.line_done) {
        if (s.script.lines_left == 0) return PassEnd::kPhaseOver;
        typewriter_start(s.typewriter, kCreditsLine, kCreditsRow);
        --s.script.lines_left;
    }
    return PassEnd::kNextPass;
}

// E: the red fade-in brings up the two bands, in 62 passes.
constexpr uint32_t kFadePasses = 62;
bool e_pass_begins(Show& s) {
    return s.script.phase_pass < kFadePasses;
}
void e_before_wait(Show& s) {
    // Pass k lifts the reds of gradient steps 64 - k and up.
    fade_gradient_step(s.screen, s.pc, static_cast<uint16_t>(64 - s.script.phase_pass));
    cursor_blink(s.typewriter, s.buffers);
    logo_state_step(s.logo);
    logo_draw(s.logo, s.rotation, s.buffers);
}

// F: the text brightens to full green; the frame waits at the end of the work.
void f_before_wait(Show& s) {
    brighten_text_step(s.screen, s.pc);
    cursor_blink(s.typewriter, s.buffers);
    logo_state_step(s.logo);
    logo_draw(s.logo, s.rotation, s.buffers);
}
PassEnd f_after_wait(Show& s) {
    poll_keyboard(s);
    return s.screen.text_green() == 63 ? PassEnd::kPhaseOver : PassEnd::kNextPass;
}

// G: stars join one every ten passes until the field is full.
void g_begins(Show& s) {
    cursor_blink(s.typewriter, s.buffers);  // the last blink: it leaves the underline off
}
bool g_pass_begins(Show& s) {
    // The call that finds the field full ends the phase before the pass's work.
    return !stars_grow(s.stars);
}
void g_before_wait(Show& s) {
    stars_step(s.stars, s.random, s.buffers);
    logo_state_step(s.logo);
    logo_draw(s.logo, s.rotation, s.buffers);
}

// H, the endless main loop: the logo rises, the scroller runs, and once its
// marker is read the ball object appears and can be steered.
void h_begins(Show& s) {
    s.controls.balls_active = 0;
    s.controls.zoom_in_done = 0;
    s.logo.logo_state = kLogoRise;
}
void h_before_wait(Show& s) {
    BallControls& bc = s.controls;
    advance_ball_angles(s.ball, bc);
    logo_draw(s.logo, s.rotation, s.buffers);
    logo_state_step(s.logo);
    if (bc.balls_active == kFlagSet) {
        ball_setup_rotation(s.ball, bc, s.rotation);
        draw_readout(s.buffers, ReadoutValues{bc.ball_speed_a, bc.ball_speed_b, bc.ball_speed_c,
                                              s.ball.ball_angle_a, s.ball.ball_angle_b,
                                              s.ball.ball_angle_c, bc.ball_count, bc.ball_zoom});
    }
}
PassEnd h_after_wait(Show& s) {
    BallControls& bc = s.controls;
    if (bc.balls_active == kFlagSet) erase_balls(s.ball, bc, s.buffers);
    if (!poll_keyboard(s)) return PassEnd::kPhaseOver;
    stars_step(s.stars, s.random, s.buffers);
    if (bc.balls_active == kFlagSet) {
        draw_balls(s.ball, bc, s.rotation, s.sprite, s.buffers);
        ball_zoom_step(bc);
    }
    if (scroller_step(s.scroller, s.buffers)) bc.balls_active = kFlagSet;
    return PassEnd::kNextPass;
}

constexpr Phase kPhases[] = {
    {ShowPhase::A, nullptr, nullptr, nullptr, Wait::kNextFrame, a_after_wait},
    {ShowPhase::B, nullptr, nullptr, b_before_wait, Wait::kRetraceStart, b_after_wait},
    {ShowPhase::C, c_begins, nullptr, c_before_wait, Wait::kRetraceStart, c_after_wait},
    {ShowPhase::D, d_begins, nullptr, d_before_wait, Wait::kRetraceStart, d_after_wait},
    {ShowPhase::E, nullptr, e_pass_begins, e_before_wait, Wait::kRetraceStart, poll_only},
    {ShowPhase::F, nullptr, nullptr, f_before_wait, Wait::kNextFrame, f_after_wait},
    {ShowPhase::G, g_begins, g_pass_begins, g_before_wait, Wait::kRetraceStart, poll_only},
    {ShowPhase::H, h_begins, nullptr, h_before_wait, Wait::kRetraceStart, h_after_wait},
};

const Phase& phase_of(ShowPhase name) {
    return kPhases[static_cast<int>(name) - static_cast<int>(ShowPhase::A)];
}

void enter_phase(Show& s, ShowPhase name) {
    s.script.phase = name;
    s.script.phase_pass = 0;
    s.script.stage = ScriptStage::kPhaseBegins;
}

}  // namespace

void run_script_stage(Show& s) {
    ScriptState& st = s.script;
    if (s.pc.exited) {
        st.stage = ScriptStage::kOver;
        return;
    }
    switch (st.stage) {
        case ScriptStage::kStartUp:
            if (start_up(s)) {
                set_initial_values(s);
                enter_phase(s, ShowPhase::A);
            }
            break;
        case ScriptStage::kPhaseBegins: {
            const Phase& p = phase_of(st.phase);
            if (p.begins) p.begins(s);
            st.stage = ScriptStage::kPassBegins;
            break;
        }
        case ScriptStage::kPassBegins: {
            const Phase& p = phase_of(st.phase);
            if (p.pass_begins && !p.pass_begins(s)) {
                enter_phase(s, static_cast<ShowPhase>(static_cast<int>(st.phase) + 1));
                break;
            }
            ++st.pass;
            ++st.phase_pass;
            if (p.before_wait) p.before_wait(s);
            if (p.wait == Wait::kNextFrame) {
                wait_next_frame(s.pc);
            } else {
                wait_retrace_start(s.pc);
            }
            st.stage = ScriptStage::kAfterWait;
            break;
        }
        case ScriptStage::kAfterWait: {
            const Phase& p = phase_of(st.phase);
            const PassEnd end = p.after_wait(s);
            if (s.pc.exited) break;
            // The main loop never ends but by an exit.
            if (end == PassEnd::kNextPass || st.phase == ShowPhase::H) {
                st.stage = ScriptStage::kPassBegins;
            } else {
                enter_phase(s, static_cast<ShowPhase>(static_cast<int>(st.phase) + 1));
            }
            break;
        }
        case ScriptStage::kOver:
            break;
    }
    if (s.pc.exited) st.stage = ScriptStage::kOver;
}

}  // namespace korva
