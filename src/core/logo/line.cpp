#include "core/logo/line.h"

#include <cstddef>

namespace korva {

namespace {

// Row offset from the table; rows below the screen (outside what the logo
// produces) are computed and wrapped instead of read past the table's end.
uint16_t row_offset(uint16_t row) {
    if (row < kScreenHeight) return kRowOffsets[row];
    return static_cast<uint16_t>(static_cast<uint32_t>(row) * kScreenWidth);
}

struct PaintColour {
    uint8_t* frame;
    uint8_t colour;
    void operator()(uint16_t at) const { frame[at] = colour; }
};

struct RestoreBackground {
    uint8_t* frame;
    const uint8_t* background;
    void operator()(uint16_t at) const { frame[at] = background[at]; }
};

// Each (plot, direction) pair is its own loop: nothing is decided per pixel
// but the late step along the shorter axis. These wrap every offset at
// 65,536, for lines that do not lie inside the plane.
template <int kColumnStep, typename Plot>
void walk_mostly_horizontal(Plot plot, uint16_t offset, uint32_t dx, uint32_t dy) {
    uint32_t err = 0;
    plot(offset);
    for (uint32_t n = dx; n != 0; --n) {
        offset = offset_add(offset, kColumnStep);
        err += dy;
        if (err > dx) {
            err -= dx;
            offset = offset_add(offset, kScreenWidth);
        }
        plot(offset);
    }
}

template <int kColumnStep, typename Plot>
void walk_mostly_vertical(Plot plot, uint16_t offset, uint32_t dx, uint32_t dy) {
    uint32_t err = 0;
    plot(offset);
    for (uint32_t n = dy; n != 0; --n) {
        offset = offset_add(offset, kScreenWidth);
        err += dx;
        if (err > dy) {
            err -= dy;
            offset = offset_add(offset, kColumnStep);
        }
        plot(offset);
    }
}

// For a line that lies inside the plane: a cursor at the current column
// (mostly vertical) or row (mostly horizontal) of the line, moved on each
// late step, with the pixels indexed from it. Nothing needs masking.
struct PaintCursor {
    uint8_t* at;
    uint8_t colour;
    void put(std::ptrdiff_t i) const { at[i] = colour; }
    void shift(std::ptrdiff_t by) { at += by; }
};

struct RestoreCursor {
    uint8_t* at;
    const uint8_t* from;
    void put(std::ptrdiff_t i) const { at[i] = from[i]; }
    void shift(std::ptrdiff_t by) {
        at += by;
        from += by;
    }
};

PaintCursor cursor_at(const PaintColour& plot, std::size_t start) {
    return {plot.frame + start, plot.colour};
}
RestoreCursor cursor_at(const RestoreBackground& plot, std::size_t start) {
    return {plot.frame + start, plot.background + start};
}

template <int kColumnStep, typename Cursor>
void walk_inside_mostly_horizontal(Cursor cursor, uint32_t dx, uint32_t dy) {
    cursor.put(0);
    if (dx == 0) return;
    uint32_t err = 0;
    const auto last = static_cast<std::ptrdiff_t>(dx) * kColumnStep;
    std::ptrdiff_t i = 0;
    do {
        i += kColumnStep;
        err += dy;
        if (err > dx) [[unlikely]] {
            err -= dx;
            cursor.shift(kScreenWidth);
        }
        cursor.put(i);
    } while (i != last);
}

// dy > dx: at least one step.
template <int kColumnStep, typename Cursor>
void walk_inside_mostly_vertical(Cursor cursor, uint32_t dx, uint32_t dy) {
    cursor.put(0);
    uint32_t err = 0;
    const auto last = static_cast<std::ptrdiff_t>(dy) * kScreenWidth;
    std::ptrdiff_t row = 0;
    do {
        row += kScreenWidth;
        err += dx;
        if (err > dy) [[unlikely]] {
            err -= dy;
            cursor.shift(kColumnStep);
        }
        cursor.put(row);
    } while (row != last);
}

template <typename Plot>
void walk(Plot plot, uint16_t offset, bool leftward, uint32_t dx, uint32_t dy) {
    // Every pixel lies between the lowest and the highest offset the line
    // reaches, unwrapped: the start moved left by dx, and the start moved
    // down by dy rows and right by dx.
    const int64_t lowest = int64_t{offset} - (leftward ? dx : 0);
    const int64_t highest = int64_t{offset} + int64_t{dy} * kScreenWidth + (leftward ? 0 : dx);
    if (lowest >= 0 && highest < 65536) {
        const auto cursor = cursor_at(plot, offset);
        if (dx >= dy) {
            if (leftward) {
                walk_inside_mostly_horizontal<-1>(cursor, dx, dy);
            } else {
                walk_inside_mostly_horizontal<+1>(cursor, dx, dy);
            }
        } else {
            if (leftward) {
                walk_inside_mostly_vertical<-1>(cursor, dx, dy);
            } else {
                walk_inside_mostly_vertical<+1>(cursor, dx, dy);
            }
        }
        return;
    }
    if (dx >= dy) {
        if (leftward) {
            walk_mostly_horizontal<-1>(plot, offset, dx, dy);
        } else {
            walk_mostly_horizontal<+1>(plot, offset, dx, dy);
        }
    } else {
        if (leftward) {
            walk_mostly_vertical<-1>(plot, offset, dx, dy);
        } else {
            walk_mostly_vertical<+1>(plot, offset, dx, dy);
        }
    }
}

}  // namespace

void draw_line(const Buffers& buffers, uint8_t line_colour, uint16_t row1, uint16_t col1,
               uint16_t row2, uint16_t col2) {
    uint16_t start_row = row2, start_col = col2, end_row = row1, end_col = col1;
    if (row2 > row1) {
        start_row = row1;
        start_col = col1;
        end_row = row2;
        end_col = col2;
    }
    const uint16_t offset = offset_add(row_offset(start_row), start_col);
    const uint32_t dy = static_cast<uint32_t>(end_row - start_row);
    const bool leftward = end_col < start_col;
    const uint32_t dx = leftward ? static_cast<uint32_t>(start_col - end_col)
                                 : static_cast<uint32_t>(end_col - start_col);
    if (line_colour == kRestoreColour) {
        walk(RestoreBackground{buffers.frame, buffers.background}, offset, leftward, dx, dy);
    } else {
        walk(PaintColour{buffers.frame, line_colour}, offset, leftward, dx, dy);
    }
}

}  // namespace korva
