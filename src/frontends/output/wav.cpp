/*
 * Writes sound as little-endian 16-bit samples behind a header that is written twice: wav_open
 * puts down one for no samples, wav_append adds bytes and counts samples in the WavWriter, and
 * wav_close goes back to the start and overwrites the header with sizes from that count. A null
 * `file` marks the writer as not open, and append and close then return at once.
 */
#include "frontends/output/wav.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "frontends/sound.h"

namespace korva {

namespace {

void put16(uint8_t* p, uint32_t v) {
    p[0] = static_cast<uint8_t>(v);
    p[1] = static_cast<uint8_t>(v >> 8);
}

void put32(uint8_t* p, uint32_t v) {
    put16(p, v & 0xFFFF);
    put16(p + 2, v >> 16);
}

}  // namespace

std::array<uint8_t, kWavHeaderBytes> wav_header(uint64_t samples) {
    // Limiting the count before doubling keeps both sizes within 32 bits: at the limit of
    // 2,147,483,629 samples the data is 4,294,967,258 bytes and the RIFF size 4,294,967,294.
    const auto data_bytes = static_cast<uint32_t>(std::min(samples, kMaxWavSamples) * 2);
    std::array<uint8_t, kWavHeaderBytes> h{};
    std::memcpy(&h[0], "RIFF", 4);
    put32(&h[4], 36 + data_bytes);
    std::memcpy(&h[8], "WAVE", 4);
    std::memcpy(&h[12], "fmt ", 4);
    put32(&h[16], 16);  // format chunk size
    put16(&h[20], 1);   // PCM
    put16(&h[22], 1);   // mono
    put32(&h[24], kSampleRate);
    put32(&h[28], kSampleRate * 2);  // bytes per second
    put16(&h[32], 2);                // bytes per sample frame
    put16(&h[34], 16);               // bits per sample
    std::memcpy(&h[36], "data", 4);
    put32(&h[40], data_bytes);
    return h;
}

bool wav_open(WavWriter& wav, const std::string& path, std::string& error) {
    wav.file = std::fopen(path.c_str(), "wb");
    if (wav.file == nullptr) {
        error = "cannot write " + path + ": " + std::strerror(errno);
        return false;
    }
    wav.path = path;
    wav.samples = 0;
    std::setvbuf(wav.file, nullptr, _IOFBF, 1 << 16);
    const auto header = wav_header(0);
    // The flush pushes the header out of the 64 KiB buffer, so a write that fails shows up here
    // and not first at the close.
    if (std::fwrite(header.data(), 1, header.size(), wav.file) != header.size() ||
        std::fflush(wav.file) != 0) {
        error = "cannot write " + path + ": " + std::strerror(errno);
        std::fclose(wav.file);
        wav.file = nullptr;
        return false;
    }
    return true;
}

void wav_append(WavWriter& wav, std::span<const int16_t> samples) {
    if (wav.file == nullptr) return;
    // Cannot wrap below zero, as each call adds at most `room` samples to the count.
    const uint64_t room = kMaxWavSamples - wav.samples;
    samples = samples.first(static_cast<std::size_t>(std::min<uint64_t>(samples.size(), room)));
    uint8_t bytes[1024];
    std::size_t i = 0;
    while (i < samples.size()) {
        const std::size_t chunk = std::min(samples.size() - i, sizeof bytes / 2);
        for (std::size_t k = 0; k < chunk; ++k) {
            // The cast keeps the two's complement bits: -2 becomes 0xFFFE and is stored as FE FF.
            put16(&bytes[k * 2], static_cast<uint16_t>(samples[i + k]));
        }
        std::fwrite(bytes, 1, chunk * 2, wav.file);  // errors are reported on close
        i += chunk;
    }
    wav.samples += samples.size();
}

bool wav_close(WavWriter& wav, std::string& error) {
    if (wav.file == nullptr) return true;
    const auto header = wav_header(wav.samples);
    bool ok = std::ferror(wav.file) == 0;
    ok = ok && std::fseek(wav.file, 0, SEEK_SET) == 0;
    ok = ok && std::fwrite(header.data(), 1, header.size(), wav.file) == header.size();
    ok = ok && std::fflush(wav.file) == 0;
    // Kept before fclose, which may change errno.
    const int saved = errno;
    ok = (std::fclose(wav.file) == 0) && ok;
    wav.file = nullptr;
    if (!ok) error = "cannot write " + wav.path + ": " + std::strerror(saved ? saved : errno);
    return ok;
}

}  // namespace korva
