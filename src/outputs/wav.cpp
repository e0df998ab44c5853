/*
 * Streams 16-bit samples into a WAV file through a memory buffer, so that many small appends
 * become few writes. wav_open starts the file, wav_append turns samples into bytes in `pending`
 * and flushes them once a chunk has gathered, and wav_close flushes the rest and overwrites the
 * header. They share the WavWriter: `samples` counts what was taken, `data_written` what reached
 * the disk, and an `fd` below 0 makes append and close do nothing. After a failed write, `failed`
 * stops further sample writes until the file is opened anew.
 */
#include "outputs/wav.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "outputs/output_file.h"
#include "player/keys.h"
#include "player/sound.h"

namespace korva {

namespace {

// Sample bytes are gathered up to this many before one write.
constexpr std::size_t kWriteChunk = 1 << 16;

// Lowest byte first, as WAV needs, whatever the machine's own byte order: 48,000 (0xBB80) is
// stored as 80 BB.
void put16(uint8_t* p, uint32_t v) {
    p[0] = static_cast<uint8_t>(v);
    p[1] = static_cast<uint8_t>(v >> 8);
}

void put32(uint8_t* p, uint32_t v) {
    put16(p, v & 0xFFFF);
    put16(p + 2, v >> 16);
}

std::string cannot_write(const WavWriter& wav, int err) {
    return "cannot write the sound to " + quote_path(wav.path) + ": " + std::strerror(err);
}

// Writes all of `bytes` at the file's position, counting what arrived in
// `written`. Returns 0, or the errno of the write that failed.
int write_all(int fd, const uint8_t* bytes, std::size_t size, uint64_t& written) {
    std::size_t done = 0;
    while (done < size) {
        const ssize_t n = ::write(fd, bytes + done, size - done);
        if (n < 0) {
            if (errno == EINTR) continue;
            return errno;
        }
        // A write that makes no progress would keep this loop going forever, so it counts as an
        // I/O error.
        if (n == 0) return EIO;
        done += static_cast<std::size_t>(n);
        // Added after each partial write, so the count holds even when a later write fails.
        written += static_cast<uint64_t>(n);
    }
    return 0;
}

// Writes the pending bytes; on failure marks the writer failed and returns
// the errno.
int flush_pending(WavWriter& wav) {
    if (wav.failed || wav.pending.empty()) return 0;
    const int err = write_all(wav.fd, wav.pending.data(), wav.pending.size(), wav.data_written);
    wav.pending.clear();
    if (err != 0) wav.failed = true;
    return err;
}

}  // namespace

std::array<uint8_t, kWavHeaderBytes> wav_header(uint64_t samples) {
    // Clamped before the cast, so that the RIFF size below fits in 32 bits too: at the limit of
    // 2,147,483,629 samples the data takes 4,294,967,258 bytes and the RIFF size is 4,294,967,294.
    const auto data_bytes = static_cast<uint32_t>(std::min(samples, kMaxWavSamples) * 2);
    std::array<uint8_t, kWavHeaderBytes> h{};
    std::memcpy(&h[0], "RIFF", 4);
    // The RIFF size leaves out the 8 bytes up to its own end: 44 - 8 = 36.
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
    wav.path = path;
    wav.samples = 0;
    wav.data_written = 0;
    wav.failed = false;
    wav.pending.clear();
    wav.fd = -1;
    // Through a symbolic link, and only into a regular file (output_file.h).
    OutputTarget target;
    std::string cause;
    if (!resolve_output(path, target, cause) ||
        (wav.fd = open_output_in_place(target, cause)) < 0) {
        error = "cannot write the sound to " + quote_path(path) + ": " + cause;
        return false;
    }
    const auto header = wav_header(0);
    // Kept apart from data_written, which wav_close halves to get the number of samples.
    uint64_t header_written = 0;
    if (const int err = write_all(wav.fd, header.data(), header.size(), header_written); err != 0) {
        error = cannot_write(wav, err);
        ::close(wav.fd);
        wav.fd = -1;
        return false;
    }
    // An append begins with less than a chunk pending, so one of up to kMaxSamplesPerFrame samples
    // needs no reallocation.
    wav.pending.reserve(kWriteChunk + 2 * kMaxSamplesPerFrame);
    return true;
}

bool wav_has_room(const WavWriter& wav, uint64_t count) {
    // The first test keeps the unsigned subtraction from wrapping. With a limit of 10 and 8 taken,
    // 2 more fit and 3 do not.
    return wav.samples <= wav.max_samples && count <= wav.max_samples - wav.samples;
}

bool wav_append(WavWriter& wav, std::span<const int16_t> samples, std::string& cause) {
    if (wav.fd < 0) return true;
    if (wav.failed) {
        cause = "an earlier write failed";
        return false;
    }
    if (!wav_has_room(wav, samples.size())) {
        cause = kWavFullCause;
        return false;
    }
    const std::size_t at = wav.pending.size();
    wav.pending.resize(at + samples.size() * 2);
    uint8_t* bytes = wav.pending.data() + at;
    for (std::size_t i = 0; i < samples.size(); ++i) {
        put16(bytes + i * 2, static_cast<uint16_t>(samples[i]));
    }
    // Counted when taken, before any write, so that the room check includes what is still
    // buffered.
    wav.samples += samples.size();
    if (wav.pending.size() >= kWriteChunk) {
        if (const int err = flush_pending(wav); err != 0) {
            cause = std::strerror(err);
            return false;
        }
    }
    return true;
}

bool wav_close(WavWriter& wav, std::string& error) {
    if (wav.fd < 0) return true;
    // `err` keeps the first failure; the later steps still run, so the header is rewritten and the
    // file closed even then.
    int err = flush_pending(wav);
    // Only whole samples count; half of one left by a failed write goes.
    const uint64_t whole = wav.data_written / 2;
    if (wav.data_written % 2 != 0 &&
        ::ftruncate(wav.fd, static_cast<off_t>(kWavHeaderBytes + whole * 2)) != 0 && err == 0) {
        err = errno;
    }
    const auto header = wav_header(whole);
    std::size_t done = 0;
    // pwrite takes its own offset, so the header is replaced at the start of the file wherever the
    // sample writes left the position.
    while (done < header.size()) {
        const ssize_t n =
            ::pwrite(wav.fd, header.data() + done, header.size() - done, static_cast<off_t>(done));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            if (err == 0) err = n < 0 ? errno : EIO;
            break;
        }
        done += static_cast<std::size_t>(n);
    }
    if (::close(wav.fd) != 0 && err == 0 && errno != EINTR) err = errno;
    wav.fd = -1;
    if (err != 0) {
        error = cannot_write(wav, err);
        return false;
    }
    return true;
}

}  // namespace korva
