// The picture deflater, read back by zlib's inflater.
#include "outputs/row_deflate.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

namespace korva {
namespace {

// Raw deflate back to bytes with zlib; fails the test on any error or on
// anything after the final block's end.
std::vector<uint8_t> inflate_raw(const std::vector<uint8_t>& deflated, std::size_t expected) {
    z_stream z{};
    EXPECT_EQ(inflateInit2(&z, -15), Z_OK);
    std::vector<uint8_t> out(expected + 16);
    z.next_in = const_cast<Bytef*>(deflated.data());
    z.avail_in = static_cast<uInt>(deflated.size());
    z.next_out = out.data();
    z.avail_out = static_cast<uInt>(out.size());
    EXPECT_EQ(inflate(&z, Z_FINISH), Z_STREAM_END);
    EXPECT_EQ(z.avail_in, 0u) << "bytes after the end of the block";
    out.resize(z.total_out);
    inflateEnd(&z);
    return out;
}

std::vector<uint8_t> deflate_rows(RowDeflate& state, const std::vector<uint8_t>& data,
                                  std::size_t row_bytes) {
    const std::size_t bound = row_deflate_bound(data.size());
    std::vector<uint8_t> out(bound + 64, 0xA5);
    const std::size_t n = row_deflate(state, data, row_bytes, out.data());
    EXPECT_LE(n, bound);
    // Nothing is written past what the bound allows.
    for (std::size_t i = bound; i < out.size(); ++i) EXPECT_EQ(out[i], 0xA5) << i;
    out.resize(n);
    return out;
}

struct Input {
    std::string name;
    std::vector<uint8_t> data;
    std::size_t row_bytes;
};

std::vector<Input> inputs() {
    std::mt19937 rng(7);
    std::vector<Input> v;
    v.push_back({"empty", {}, 321});
    v.push_back({"one byte", {200}, 321});
    v.push_back({"two equal bytes", {9, 9}, 1});
    {
        std::vector<uint8_t> d(1000);
        for (auto& b : d) b = static_cast<uint8_t>(rng());
        v.push_back({"noise, every byte value", d, 321});
    }
    {
        std::vector<uint8_t> d(777, 250);  // 9-bit literals and runs past 258
        v.push_back({"one long run", d, 321});
        v.push_back({"one long run, no rows", d, 0});
    }
    {
        // Runs of every length around the shortest match and the longest.
        std::vector<uint8_t> d;
        uint8_t value = 1;
        for (const int length : {1, 2, 3, 4, 7, 8, 9, 257, 258, 259, 260, 516, 517}) {
            d.insert(d.end(), static_cast<std::size_t>(length), value);
            value = static_cast<uint8_t>(value * 37 + 11);
        }
        v.push_back({"runs around 3 and 258", d, 321});
    }
    {
        // Picture rows: a filter byte, then 320 pixels; rows that repeat the
        // one above except for a pixel or two, and rows of noise.
        std::vector<uint8_t> d;
        std::vector<uint8_t> row(320);
        for (auto& b : row) b = static_cast<uint8_t>(rng() % 5 + 140);
        for (int r = 0; r < 200; ++r) {
            if (r % 17 == 0) {
                for (auto& b : row) b = static_cast<uint8_t>(rng());
            } else if (r % 3 == 0) {
                row[rng() % 320] = static_cast<uint8_t>(rng());
                row[rng() % 320] = static_cast<uint8_t>(rng());
            }
            d.push_back(0);
            d.insert(d.end(), row.begin(), row.end());
        }
        v.push_back({"picture rows", d, 321});
        v.push_back({"picture rows, other row length", d, 320});
        v.push_back({"picture rows, a row too long to reach", d, 32769});
        std::vector<uint8_t> cut(d.begin(), d.begin() + 64200 - 77);
        v.push_back({"picture rows cut short", cut, 321});
    }
    {
        // Distances of one and of a whole window, and a row as long as the data.
        std::vector<uint8_t> d(40000);
        for (std::size_t i = 0; i < d.size(); ++i) d[i] = static_cast<uint8_t>((i % 32768) * 7);
        v.push_back({"repeat at the window's end", d, 32768});
        v.push_back({"row as long as the data", d, d.size()});
        v.push_back({"rows of one byte", d, 1});
    }
    return v;
}

TEST(RowDeflate, InflatesToTheInputWithinTheBound) {
    RowDeflate state;  // one state for every input: nothing may carry over
    for (const Input& in : inputs()) {
        SCOPED_TRACE(in.name);
        const std::vector<uint8_t> deflated = deflate_rows(state, in.data, in.row_bytes);
        EXPECT_EQ(inflate_raw(deflated, in.data.size()), in.data);
    }
}

TEST(RowDeflate, FlatAndRepeatedRowsTakeFewBytes) {
    // 200 rows of 321 bytes, each a single colour, every fourth row a new
    // colour: a run per new row and whole-row repeats otherwise.
    std::vector<uint8_t> d;
    for (int r = 0; r < 200; ++r) {
        d.push_back(0);
        d.insert(d.end(), 320, static_cast<uint8_t>(100 + r / 4));
    }
    RowDeflate state;
    const std::vector<uint8_t> deflated = deflate_rows(state, d, 321);
    EXPECT_EQ(inflate_raw(deflated, d.size()), d);
    EXPECT_LT(deflated.size(), 1200u);
}

TEST(RowDeflate, VectorAndWordAtATimeNeighboursAgree) {
    std::mt19937 rng(11);
    RowDeflate a;  // reused, larger and smaller: nothing may carry over
    RowDeflate b;
    for (const std::size_t size : {64200, 0, 1, 15, 63, 64, 65, 200, 1000, 4099}) {
        for (const std::size_t distance : {1, 2, 16, 64, 321, 1000, 0}) {
            std::vector<uint8_t> d(size);
            // Few values, so that equal neighbours are common.
            for (auto& b : d) b = static_cast<uint8_t>(rng() % 3);
            row_deflate_detail::equal_neighbours(a, d, distance);
            row_deflate_detail::equal_neighbours_portable(b, d, distance);
            ASSERT_EQ(a.above, b.above) << size << " " << distance;
            ASSERT_EQ(a.left, b.left) << size << " " << distance;
            // And the bits say what they should.
            for (std::size_t p = 0; p < size; ++p) {
                const bool up = distance != 0 && p >= distance && d[p] == d[p - distance];
                const bool left = p >= 1 && d[p] == d[p - 1];
                ASSERT_EQ(((a.above[p / 64] >> (p % 64)) & 1) != 0, up) << p;
                ASSERT_EQ(((a.left[p / 64] >> (p % 64)) & 1) != 0, left) << p;
            }
        }
    }
}

}  // namespace
}  // namespace korva
