/*
 * Sums and key tables for the window; nothing here draws, sleeps or reads a clock. The caller
 * passes in sizes, the time and key codes, and acts on what comes back. State lives with the
 * caller: pace_frame moves the Pacer's base when the schedule starts afresh, and enter_key_bytes
 * types into the Pc what key_down_bytes made of a key press.
 */
#include "frontends/window_rules.h"

#include <algorithm>

namespace korva {

PictureRect fit_picture(int area_w, int area_h) {
    area_w = std::max(area_w, 1);
    area_h = std::max(area_h, 1);
    PictureRect r;
    // Cross-multiplied in 64 bits, so the ratios compare exactly and cannot overflow. A 1920 x
    // 1080 area is wider than 4:3: h = 1080, w = 1440, x = 240.
    if (int64_t{area_w} * kUnitHeight > int64_t{area_h} * kUnitWidth) {
        r.h = area_h;
        r.w = static_cast<int>((int64_t{area_h} * kUnitWidth + kUnitHeight / 2) / kUnitHeight);
    } else {
        r.w = area_w;
        r.h = static_cast<int>((int64_t{area_w} * kUnitHeight + kUnitWidth / 2) / kUnitWidth);
    }
    r.w = std::clamp(r.w, 1, area_w);
    r.h = std::clamp(r.h, 1, area_h);
    r.x = (area_w - r.w) / 2;
    r.y = (area_h - r.h) / 2;
    return r;
}

// `max_scale` must be at least 1, as std::clamp needs ordered bounds. 1920 x 1040 gives min(6, 4)
// = 4; an area under one unit size gives 0, raised to 1.
uint32_t default_scale(int usable_w, int usable_h, uint32_t max_scale) {
    const int by_width = usable_w / kUnitWidth;
    const int by_height = usable_h / kUnitHeight;
    const int fits = std::min(by_width, by_height);
    return static_cast<uint32_t>(std::clamp<int64_t>(fits, 1, max_scale));
}

PaceStep pace_frame(Pacer& pacer, uint64_t frame, int64_t now) {
    PaceStep step;
    // A frame before the base would wrap the unsigned subtraction below, so it becomes the new
    // base.
    if (!pacer.started || frame < pacer.base_frame) {
        pacer = Pacer{true, now, frame};
        step.wake_at = now;
        return step;
    }
    const int64_t due =
        pacer.base_time + static_cast<int64_t>(frame - pacer.base_frame) * kFramePeriodNs;
    if (now - due > kStallNs) {
        pacer = Pacer{true, now, frame};
        step.wake_at = now;
        step.restarted = true;
        return step;
    }
    // The base stays put, so lateness is made up: 20 ms late (a period is about 14.3 ms), the
    // frame is dropped and `wake_at` is already past, so there is no sleep.
    step.wake_at = due;
    // More than a whole frame late: the next frame is already due, so this
    // one is not shown at all.
    step.present = now - due < kFramePeriodNs;
    return step;
}

KeyBytes key_down_bytes(SDL_Scancode scancode, uint16_t modifiers) {
    auto one = [](uint8_t c) { return KeyBytes{1, {c, 0}}; };
    auto extended = [](uint8_t scan) { return KeyBytes{2, {0, scan}}; };
    // Ahead of the switch, so keypad digits never act as arrows; keypad Enter yields 0 here and
    // goes on to the switch.
    if (const uint8_t c = keypad_character(scancode)) return one(c);
    // Ctrl+C gives 1 + 2 = 3. With Alt held too, a letter enters nothing here.
    if ((modifiers & KMOD_CTRL) != 0 && !(modifiers & KMOD_ALT) && scancode >= SDL_SCANCODE_A &&
        scancode <= SDL_SCANCODE_Z) {
        return one(static_cast<uint8_t>(1 + (scancode - SDL_SCANCODE_A)));
    }
    if (scancode >= SDL_SCANCODE_F1 && scancode <= SDL_SCANCODE_F10) {
        return extended(static_cast<uint8_t>(0x3B + (scancode - SDL_SCANCODE_F1)));
    }
    switch (scancode) {
        case SDL_SCANCODE_ESCAPE:
            return one(0x1B);
        case SDL_SCANCODE_RETURN:
        case SDL_SCANCODE_KP_ENTER:
            return one(0x0D);
        case SDL_SCANCODE_BACKSPACE:
            return one(0x08);
        case SDL_SCANCODE_TAB:
            return one(0x09);
        case SDL_SCANCODE_UP:
            return extended(0x48);
        case SDL_SCANCODE_DOWN:
            return extended(0x50);
        case SDL_SCANCODE_LEFT:
            return extended(0x4B);
        case SDL_SCANCODE_RIGHT:
            return extended(0x4D);
        case SDL_SCANCODE_HOME:
            return extended(0x47);
        case SDL_SCANCODE_END:
            return extended(0x4F);
        case SDL_SCANCODE_PAGEUP:
            return extended(0x49);
        case SDL_SCANCODE_PAGEDOWN:
            return extended(0x51);
        case SDL_SCANCODE_INSERT:
            return extended(0x52);
        case SDL_SCANCODE_DELETE:
            return extended(0x53);
        case SDL_SCANCODE_F12:
            return extended(0x86);  // F11 toggles full screen
        default:
            return KeyBytes{};
    }
}

uint8_t keypad_character(SDL_Scancode scancode) {
    if (scancode >= SDL_SCANCODE_KP_1 && scancode <= SDL_SCANCODE_KP_9) {
        return static_cast<uint8_t>('1' + (scancode - SDL_SCANCODE_KP_1));
    }
    switch (scancode) {
        case SDL_SCANCODE_KP_0:
            return '0';
        case SDL_SCANCODE_KP_PLUS:
            return '+';
        case SDL_SCANCODE_KP_MINUS:
            return '-';
        case SDL_SCANCODE_KP_MULTIPLY:
            return '*';
        case SDL_SCANCODE_KP_DIVIDE:
            return '/';
        case SDL_SCANCODE_KP_PERIOD:
            return '.';
        default:
            return 0;
    }
}

bool enter_key_bytes(Pc& pc, const KeyBytes& key) {
    // Room is checked for the whole key before the first byte: with one place left, an arrow key
    // is refused.
    if (key.count == 0 || kKeyBufferSize - pc.key_count < key.count) return false;
    for (uint8_t i = 0; i < key.count; ++i) type_key(pc, key.bytes[i]);
    return true;
}

}  // namespace korva
