// The sound device: the show's samples queued as they are made, with a
// short, bounded delay.
#pragma once

#include <SDL.h>

#include <cstddef>
#include <cstdint>

namespace korva {

struct SoundDevice {
    SDL_AudioDeviceID id = 0;  // 0: no device, playing silently
};

// Opens the default device for 48,000 Hz 16-bit mono. Without one, warns
// once on stderr and returns a device that plays nothing.
SoundDevice open_sound_device();
void close_sound_device(SoundDevice& device);

// Queues a frame's samples; drops them while the device runs behind.
void queue_sound(SoundDevice& device, const int16_t* samples, std::size_t count);
// Drops what is queued (the schedule restarted, or the show paused).
void clear_sound(SoundDevice& device);

}  // namespace korva
