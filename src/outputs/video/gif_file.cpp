#include "outputs/video/gif_file.h"

#include <algorithm>

namespace korva::video {

namespace {

constexpr uint8_t kMinCodeSize = 8;  // 8-bit indices
constexpr uint32_t kClearCode = 256;
constexpr uint32_t kEndCode = 257;
constexpr uint32_t kFirstCode = 258;
constexpr uint32_t kCodeLimit = 4095;  // 12-bit codes; the table is started again there

void put16(std::vector<uint8_t>& out, int v) {
    out.push_back(static_cast<uint8_t>(v & 0xFF));
    out.push_back(static_cast<uint8_t>((v >> 8) & 0xFF));
}

void put_table(std::vector<uint8_t>& out, const std::array<uint32_t, 256>& table) {
    for (const uint32_t c : table) {
        out.push_back(static_cast<uint8_t>(c >> 16));
        out.push_back(static_cast<uint8_t>(c >> 8));
        out.push_back(static_cast<uint8_t>(c));
    }
}

// Codes, least significant bit first, into sub-blocks of up to 255 bytes.
struct CodeWriter {
    std::vector<uint8_t>& out;
    std::size_t block;  // where the current sub-block's length goes
    uint64_t bits = 0;
    int count = 0;

    explicit CodeWriter(std::vector<uint8_t>& o) : out(o), block(o.size()) { out.push_back(0); }

    void byte(uint8_t b) {
        out.push_back(b);
        if (out.size() - block - 1 == 255) {
            out[block] = 255;
            block = out.size();
            out.push_back(0);
        }
    }
    void put(uint32_t code, int width) {
        bits |= static_cast<uint64_t>(code) << count;
        count += width;
        while (count >= 8) {
            byte(static_cast<uint8_t>(bits));
            bits >>= 8;
            count -= 8;
        }
    }
    // The last bits, the current sub-block's length and the terminator.
    void finish() {
        if (count > 0) byte(static_cast<uint8_t>(bits));
        const std::size_t length = out.size() - block - 1;
        out[block] = static_cast<uint8_t>(length);
        if (length != 0) out.push_back(0);
    }
};

}  // namespace

void LzwEncoder::encode(const uint8_t* pixels, std::size_t count, std::vector<uint8_t>& out) {
    out.push_back(kMinCodeSize);
    CodeWriter w(out);
    int width = kMinCodeSize + 1;
    uint32_t next = kFirstCode;
    uint32_t limit = 1u << width;
    table_.fill(0);
    // The code width grows once a code that wide has been given out, after
    // the code written with the old width (as decoders expect it).
    auto put = [&](uint32_t code) {
        w.put(code, width);
        if (next >= limit && width < 12) {
            ++width;
            limit <<= 1;
        }
    };
    put(kClearCode);
    if (count == 0) {
        put(kEndCode);
        w.finish();
        return;
    }
    constexpr std::size_t kMask = kTableSize - 1;
    uint32_t prefix = pixels[0];
    for (std::size_t i = 1; i < count; ++i) {
        const uint32_t key = prefix << 8 | pixels[i];
        std::size_t at = (key * 2654435761u) >> 18 & kMask;
        uint32_t entry = table_[at];
        while (entry != 0 && entry >> 12 != key) {
            at = (at + 1) & kMask;
            entry = table_[at];
        }
        if (entry != 0) {
            prefix = entry & 0xFFF;
            continue;
        }
        put(prefix);
        prefix = pixels[i];
        if (next >= kCodeLimit) {
            put(kClearCode);
            width = kMinCodeSize + 1;
            limit = 1u << width;
            next = kFirstCode;
            table_.fill(0);
        } else {
            table_[at] = key << 12 | next;
            ++next;
        }
    }
    put(prefix);
    put(kEndCode);
    w.finish();
}

void GifFileWriter::start(int width, int height, const std::array<uint32_t, 256>& table,
                          std::vector<uint8_t>& out) {
    static constexpr char kSignature[] = "GIF89a";
    out.insert(out.end(), kSignature, kSignature + 6);
    put16(out, width);
    put16(out, height);
    out.push_back(0xF7);  // a global table of 256 entries, 8 bits a channel
    out.push_back(0);     // background: index 0
    out.push_back(0);     // square pixels
    put_table(out, table);
    // The application extension that repeats the pictures for ever.
    static constexpr char kLoop[] = "\x21\xFF\x0BNETSCAPE2.0\x03\x01\x00\x00\x00";
    out.insert(out.end(), kLoop, kLoop + 19);
}

void GifFileWriter::picture(const GifFrame& frame, int delay, std::vector<uint8_t>& out) {
    // Graphic control: left in place for the next picture to draw over,
    // the delay, the transparent index.
    out.push_back(0x21);
    out.push_back(0xF9);
    out.push_back(4);
    out.push_back(static_cast<uint8_t>(1 << 2 | (frame.transparent >= 0 ? 1 : 0)));
    put16(out, delay);
    out.push_back(static_cast<uint8_t>(std::max(frame.transparent, 0)));
    out.push_back(0);
    // The image: its rectangle, its own table if it needs one, the pixels.
    out.push_back(0x2C);
    put16(out, frame.x);
    put16(out, frame.y);
    put16(out, frame.width);
    put16(out, frame.height);
    out.push_back(frame.own_palette ? 0x87 : 0x00);
    if (frame.own_palette) put_table(out, frame.palette);
    lzw_.encode(frame.pixels.data(), frame.pixels.size(), out);
}

void GifFileWriter::end(std::vector<uint8_t>& out) {
    out.push_back(0x3B);
}

}  // namespace korva::video
