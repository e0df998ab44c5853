/*
 * Feeds the show's samples to SDL's audio queue and keeps that queue short. Opening yields a
 * device whose id is 0 on failure, and queueing, clearing and closing check that id, so callers
 * need no separate silent path. Queueing measures what still waits, primes an empty queue, cuts
 * the new samples to the room left and scales them before SDL copies them.
 */
#include "frontends/window/audio.h"

#include <algorithm>
#include <cstdio>
#include <string>

#include "frontends/window/quiet_stderr.h"
#include "player/settings.h"
#include "player/sound.h"

namespace korva {

namespace {

// Sound queue: at most 35 ms waiting plus the device's own 512-sample
// buffer (10.7 ms) keeps the delay under 50 ms; an empty queue is primed
// with 15 ms of silence so that frame-to-frame jitter does not starve it.
constexpr uint16_t kDeviceBufferSamples = 512;
constexpr uint32_t kMaxQueuedSamples = kSampleRate * 35 / 1000;
constexpr uint32_t kPrimeSamples = kSampleRate * 15 / 1000;

}  // namespace

SoundDevice open_sound_device(uint32_t volume) {
    SoundDevice device;
    device.gain = volume_gain(volume);
    // Kept outside the block so that the warning is printed after quiet has been destroyed.
    std::string why;
    {
        QuietStderr quiet;
        if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) {
            why = SDL_GetError();
        } else {
            SDL_AudioSpec want{};
            want.freq = static_cast<int>(kSampleRate);
            want.format = AUDIO_S16SYS;
            want.channels = 1;
            want.samples = kDeviceBufferSamples;
            SDL_AudioSpec have{};
            device.id = SDL_OpenAudioDevice(nullptr, 0, &want, &have, 0);
            if (device.id == 0) {
                why = SDL_GetError();
                // Undone here because close_sound_device returns early for id 0.
                SDL_QuitSubSystem(SDL_INIT_AUDIO);
            }
        }
    }
    if (device.id == 0) {
        std::fprintf(stderr, "%s: no sound device (%s); playing without sound\n", kProgramName,
                     why.c_str());
        return device;
    }
    // SDL opens a device paused; nothing would play without this.
    SDL_PauseAudioDevice(device.id, 0);
    return device;
}

void close_sound_device(SoundDevice& device) {
    if (device.id == 0) return;
    SDL_CloseAudioDevice(device.id);
    SDL_QuitSubSystem(SDL_INIT_AUDIO);
    device.id = 0;
}

void queue_sound(SoundDevice& device, const int16_t* samples, std::size_t count) {
    if (device.id == 0 || device.muted) return;
    uint32_t queued = SDL_GetQueuedAudioSize(device.id) / 2;
    if (queued == 0) {
        const int16_t silence[kPrimeSamples] = {};
        SDL_QueueAudio(device.id, silence, sizeof silence);
        queued = kPrimeSamples;
    }
    if (queued >= kMaxQueuedSamples) return;  // the device runs slow: let it catch up
    // With 1,000 samples waiting there is room for 680 (1,680 - 1,000), so an 800-sample frame
    // loses its last 120.
    count = std::min<std::size_t>(count, kMaxQueuedSamples - queued);
    if (count == 0) return;
    if (device.gain != 65536) {
        device.scaled.resize(count);
        apply_gain({samples, count}, device.gain, device.scaled);
        samples = device.scaled.data();
    }
    SDL_QueueAudio(device.id, samples, static_cast<Uint32>(count * 2));
}

void clear_sound(SoundDevice& device) {
    if (device.id != 0) SDL_ClearQueuedAudio(device.id);
}

void set_volume(SoundDevice& device, uint32_t volume) {
    device.gain = volume_gain(std::min(volume, kMaxVolume));
}

void set_muted(SoundDevice& device, bool muted) {
    device.muted = muted;
    // Once unmuted, the next queue_sound finds the queue empty and primes it again.
    if (muted) clear_sound(device);
}

}  // namespace korva
