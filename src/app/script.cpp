#include "app/show.h"
#include "text/readout.h"

namespace korva {

namespace {

void begin_pass(Show& s, ShowPhase phase) {
    if (s.script.phase != phase) {
        s.script.phase = phase;
        s.script.phase_pass = 0;
    }
    ++s.script.pass;
    ++s.script.phase_pass;
}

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

// Welcome line typed; the frame waits first.
void phase_a(Show& s) {
    for (bool done = false; !done;) {
        begin_pass(s, ShowPhase::A);
        wait_next_frame(s.pc);
        poll_keyboard(s);
        done = typewriter_step(s.typewriter, s.buffers, s.pc);
    }
}

// The logo zooms in while the underline blinks.
void phase_b(Show& s) {
    do {
        begin_pass(s, ShowPhase::B);
        cursor_blink(s.typewriter, s.buffers);
        logo_state_step(s.logo);
        logo_draw(s.logo, s.rotation, s.buffers);
        wait_retrace_start(s.pc);
        poll_keyboard(s);
    } while (s.logo.logo_state != kLogoSpin);
}

// The logo stands still; the welcome line pulses to full green and fades out.
void phase_c(Show& s) {
    s.screen.pulse_direction = 0;
    do {
        begin_pass(s, ShowPhase::C);
        cursor_blink(s.typewriter, s.buffers);
        logo_draw(s.logo, s.rotation, s.buffers);
        pulse_text_colour(s.screen);
        set_text_colour(s.screen, s.pc);
        wait_retrace_start(s.pc);
        poll_keyboard(s);
    } while (s.screen.text_green() != 0);
}

void between_c_and_d(Show& s) {
    clear_text_band(s.buffers, kWelcomeRow);
    s.screen.text_green() = 50;
    set_text_colour(s.screen, s.pc);
    typewriter_start(s.typewriter, kTitleLine, kTitleRow);
    s.logo.trail_mode = kTrailTwoTone;
    s.script.lines_left = 1;
}

// Title and credits typed while the logo spins.
void phase_d(Show& s) {
    for (;;) {
        begin_pass(s, ShowPhase::D);
        const bool line_done = typewriter_step(s.typewriter, s.buffers, s.pc);
        logo_state_step(s.logo);
        logo_draw(s.logo, s.rotation, s.buffers);
        wait_retrace_start(s.pc);
        poll_keyboard(s);
        if (line_done) {
            if (s.script.lines_left == 0) return;
            typewriter_start(s.typewriter, kCreditsLine, kCreditsRow);
            --s.script.lines_left;
        }
    }
}

// The red fade-in brings up the two bands.
void phase_e(Show& s) {
    for (uint16_t k = 1; k <= 62; ++k) {
        begin_pass(s, ShowPhase::E);
        fade_gradient_step(s.screen, s.pc, static_cast<uint16_t>(64 - k));
        cursor_blink(s.typewriter, s.buffers);
        logo_state_step(s.logo);
        logo_draw(s.logo, s.rotation, s.buffers);
        wait_retrace_start(s.pc);
        poll_keyboard(s);
    }
}

// The text brightens to full green; the frame waits at the end of the work.
void phase_f(Show& s) {
    do {
        begin_pass(s, ShowPhase::F);
        brighten_text_step(s.screen, s.pc);
        cursor_blink(s.typewriter, s.buffers);
        logo_state_step(s.logo);
        logo_draw(s.logo, s.rotation, s.buffers);
        wait_next_frame(s.pc);
        poll_keyboard(s);
    } while (s.screen.text_green() != 63);
}

// Stars join one every ten passes until the field is full.
void phase_g(Show& s) {
    cursor_blink(s.typewriter, s.buffers);  // the last blink: it leaves the underline off
    for (;;) {
        // The call that finds the field full ends the phase before the pass's work.
        if (stars_grow(s.stars)) return;
        begin_pass(s, ShowPhase::G);
        stars_step(s.stars, s.random, s.buffers);
        logo_state_step(s.logo);
        logo_draw(s.logo, s.rotation, s.buffers);
        wait_retrace_start(s.pc);
        poll_keyboard(s);
    }
}

// The endless main loop: the logo rises, the scroller runs, and once its
// marker is read the ball object appears and can be steered.
[[noreturn]] void phase_h(Show& s) {
    BallControls& bc = s.controls;
    bc.balls_active = 0;
    bc.zoom_in_done = 0;
    s.logo.logo_state = kLogoRise;
    for (;;) {
        begin_pass(s, ShowPhase::H);
        advance_ball_angles(s.ball, bc);
        logo_draw(s.logo, s.rotation, s.buffers);
        logo_state_step(s.logo);
        if (bc.balls_active == kFlagSet) {
            ball_setup_rotation(s.ball, bc, s.rotation);
            draw_readout(s.buffers, bc, s.ball.ball_angle_a, s.ball.ball_angle_b,
                         s.ball.ball_angle_c);
        }
        wait_retrace_start(s.pc);
        if (bc.balls_active == kFlagSet) erase_balls(s.ball, bc, s.buffers);
        poll_keyboard(s);
        stars_step(s.stars, s.random, s.buffers);
        if (bc.balls_active == kFlagSet) {
            draw_balls(s.ball, bc, s.rotation, s.sprite, s.buffers);
            ball_zoom_step(bc);
        }
        scroller_step(s.scroller, s.buffers, bc);
    }
}

}  // namespace

void run_script(Show& s) {
    set_initial_values(s);
    phase_a(s);
    phase_b(s);
    phase_c(s);
    between_c_and_d(s);
    phase_d(s);
    phase_e(s);
    phase_f(s);
    phase_g(s);
    phase_h(s);
}

}  // namespace korva
