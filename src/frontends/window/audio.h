// The sound device: the show's samples queued as they are made, with a
// short, bounded delay.
#pragma once

#include <SDL.h>

#include <cstddef>
#include <cstdint>
#include <vector>

namespace korva {

struct SoundDevice {
    SDL_AudioDeviceID id = 0;     // 0: no device, playing silently
    uint32_t gain = 65536;        // in 1/65536 (volume_gain); 65536 plays the samples as made
    bool muted = false;           // nothing is queued
    std::vector<int16_t> scaled;  // a frame's samples at that gain
};

// Opens the default device for 48,000 Hz 16-bit mono at `volume` (0 to
// 100). Without one, warns once on stderr and returns a device that plays
// nothing.
SoundDevice open_sound_device(uint32_t volume);
void close_sound_device(SoundDevice& device);

// Queues a frame's samples at the device's gain (the caller's samples stay
// as they are); drops them while the device runs behind.
void queue_sound(SoundDevice& device, const int16_t* samples, std::size_t count);
// Drops what is queued (the schedule restarted, or the show paused).
void clear_sound(SoundDevice& device);

// The loudness from now on, 0 to 100; what is queued plays out as it was.
void set_volume(SoundDevice& device, uint32_t volume);
// Mute drops what is queued and queues nothing until it is lifted.
void set_muted(SoundDevice& device, bool muted);

}  // namespace korva
