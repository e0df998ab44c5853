// The emulated PC behind every platform operation of the show.
//
// It is deterministic: emulated time advances only inside the two retrace
// waits and the speaker's busy-wait iterations, so the same run gives the
// same frames, sound and console output on every machine, however fast.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace korva {

// One 65,536-byte plane: the video window or a background copy. A 16-bit
// offset is in bounds by construction.
using Plane = std::span<uint8_t, 65536>;

inline constexpr uint64_t kRetracePeriodNs = 14'268'123;  // 800 x 449 dots at 25.175 MHz
inline constexpr uint64_t kRetraceLengthNs = 63'555;      // two scan lines
inline constexpr uint64_t kBusyWaitIterationNs = 1'000;   // one countdown-loop iteration
inline constexpr uint32_t kParagraphBytes = 16;
inline constexpr uint32_t kDefaultMemoryKib = 640;
inline constexpr uint32_t kMaxMemoryKib = 640;
// What the program itself holds after shrinking its own block: the program
// segment prefix, code, data and the 256-byte stack, plus one paragraph.
inline constexpr uint32_t kOwnParagraphs = 320;
inline constexpr std::size_t kKeyBufferSize = 15;
inline constexpr int kDacEntries = 256;

// Start time of retrace n (n = 1, 2, ...).
constexpr uint64_t retrace_time(uint64_t n) {
    return n * kRetracePeriodNs;
}

// A change of the speaker line, stamped with emulated time.
struct SpeakerEdge {
    uint64_t time_ns;
    bool on;
};

inline constexpr int kDisplayBytes = 320 * 200;  // the 200 rows the display scans out

// A frame reached while emulated time ran on past it (inside a busy-wait):
// the program draws on before anyone can look, so its picture is kept.
struct CapturedFrame {
    uint64_t number = 0;
    std::array<uint8_t, kDisplayBytes> visible{};
    std::array<uint8_t, kDacEntries * 3> dac{};
};

struct Pc {
    // Conventional memory, in paragraphs; blocks are handed out from the
    // bottom up and never freed. Only the bytes of blocks handed out are
    // held (paragraphs below next_free), so a copy of the machine costs what
    // the program uses, not the whole 640 KiB.
    std::vector<uint8_t> conventional;
    uint32_t total_paragraphs = 0;
    uint32_t own_paragraphs = 0;  // the program's own block, at paragraph 0
    uint32_t next_free = 0;       // first paragraph not yet handed out

    // Display.
    bool graphics_mode = false;
    std::array<uint8_t, 65536> vram{};           // the FrameBuffer
    std::array<uint8_t, kDacEntries * 3> dac{};  // 6-bit red, green, blue

    // Clock and retrace.
    uint64_t now_ns = 0;
    uint64_t frames_reached = 0;    // the last retrace n whose start time was reached
    uint64_t released_retrace = 0;  // the last retrace n in which a wait returned
    // Frames reached inside a busy-wait, oldest first, until they are looked at.
    std::vector<CapturedFrame> captured;

    // Keyboard: the console's character buffer, first in first out.
    std::array<uint8_t, kKeyBufferSize> keys{};
    std::size_t key_head = 0;
    std::size_t key_count = 0;

    // Speaker: port 61h and the time-stamped changes of the line.
    uint8_t port61 = 0;
    bool record_speaker = false;
    std::vector<SpeakerEdge> speaker_edges;

    // Text console output, as printed.
    std::string console;

    // Set by exit_program: the program has ended with `exit_status`.
    bool exited = false;
    int exit_status = 0;
};

// Makes a PC with the given conventional memory, in KiB. The whole memory
// belongs to the program's own block until it shrinks it, as under DOS.
Pc make_pc(uint32_t memory_kib = kDefaultMemoryKib);

// Memory.
void shrink_own_memory(Pc& pc);
// Returns the first paragraph of the block, or -1 when it does not fit.
int32_t allocate_block(Pc& pc, uint16_t paragraphs);
// The bytes of a block handed out by allocate_block.
std::span<uint8_t> block_bytes(Pc& pc, int32_t paragraph, uint32_t paragraphs);
// A 4,096-paragraph block seen as one plane.
Plane block_plane(Pc& pc, int32_t paragraph);

// Display mode.
void enter_graphics_mode(Pc& pc);
void enter_text_mode(Pc& pc);
void set_palette_range(Pc& pc, uint8_t first, uint16_t count, const uint8_t* entries);

// Retrace status and the two waits.
bool retrace_active(const Pc& pc);
void wait_retrace_start(Pc& pc);
void wait_next_frame(Pc& pc);

// Moves emulated time forward to `time_ns`, reaching every retrace start on
// the way: each one is frame n. `time_ns` itself is where a wait stops the
// program, so a frame reached exactly there stays as it is in the
// FrameBuffer; every other frame (`stop_at_end` false, or earlier) is
// captured.
void advance_time(Pc& pc, uint64_t time_ns, bool stop_at_end);

// Keyboard.
bool key_available(const Pc& pc);
uint8_t read_key(Pc& pc);
// A character typed at the keyboard; dropped when the buffer is full.
// Returns whether it was taken.
bool type_key(Pc& pc, uint8_t code);

// Speaker.
void speaker_on(Pc& pc);
void speaker_off(Pc& pc);
bool speaker_line(const Pc& pc);
// One busy-wait loop of `iterations` countdown steps.
void busy_wait(Pc& pc, uint16_t iterations);

// Console and process exit.
// Writes the bytes before the first dollar sign.
void print_console_text(Pc& pc, const char* text);
// Ends the program with `status`. The caller returns at once; nothing runs
// after it.
void exit_program(Pc& pc, int status);

// The 8-bit value of a 6-bit DAC value, wherever a picture is made.
constexpr uint8_t dac_to_8bit(uint8_t v) {
    return static_cast<uint8_t>(((v & 0x3F) << 2) | ((v & 0x3F) >> 4));
}

}  // namespace korva
