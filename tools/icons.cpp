// korva-icons: the program's icons, made from the show's own pictures.
//
//   korva-icons DIR NAME SIZE...
//
// writes DIR/SxS/apps/NAME.png for each size S: a rounded tile with the
// red bands of the show's backdrop (as they stand once faded in) behind its
// logo, face on, as the show draws it. The logo's two groups of letters
// stand one above the other so that the square has room for them; each
// show pixel keeps its 5:6 shape. Shrunk, the logo's one-pixel lines are
// brightened so that they stay visible at 16 x 16.
#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "core/app/core.h"
#include "core/logo/logo.h"
#include "core/pc/pc.h"
#include "outputs/screenshot.h"
#include "player/picture.h"

namespace {

using namespace korva;

// The logo stands still and face on here, before the title is typed.
constexpr uint64_t kLogoFrame = 300;
// The bands have faded in; the logo flies elsewhere.
constexpr uint64_t kBandsFrame = 1300;
// Show pixels are 5 wide and 6 high on a 4:3 screen.
constexpr double kPixelHeight = 6.0 / 5.0;

struct Rgb {
    uint8_t r = 0, g = 0, b = 0;
    friend bool operator==(const Rgb&, const Rgb&) = default;
};

struct Frame {
    std::vector<uint8_t> visible;
    std::vector<uint8_t> dac;
    Rgb at(int x, int y) const {
        const uint8_t i = visible[static_cast<std::size_t>(y) * kPictureWidth + x];
        return {dac_to_8bit(dac[i * 3u]), dac_to_8bit(dac[i * 3u + 1]),
                dac_to_8bit(dac[i * 3u + 2])};
    }
};

Frame frame_of(Show& show, uint64_t n) {
    const Step step = run_to_frame(show, n);
    if (step.kind != StepKind::kFrame || step.frame != n) {
        throw std::runtime_error("the show ended before frame " + std::to_string(n));
    }
    const FrameView view = current_frame(show);
    return {{view.visible, view.visible + kPictureWidth * kPictureHeight},
            {view.dac, view.dac + 768}};
}

// A monochrome picture: the logo's ink, 0..255, row by row.
struct Ink {
    int width = 0, height = 0;
    std::vector<uint8_t> level;
    uint8_t at(int x, int y) const { return level[static_cast<std::size_t>(y) * width + x]; }
};

// The logo is the grey-to-white ink of the frame (its text is green).
bool is_logo(const Rgb& c) {
    return c.r == c.g && c.g == c.b && c.r >= 64;
}

// The logo's ink and where its two groups of letters meet.
struct Logo {
    Ink ink;        // the logo's bounding box
    int split = 0;  // columns of the box left of this are group 1's
};

// The logo as the frame shows it; `split` is the screen column between the
// two groups, from where the show projected their vertices.
Logo find_logo(const Frame& f, int split) {
    int top = kPictureHeight, bottom = -1, left = kPictureWidth, right = -1;
    for (int y = 0; y < kPictureHeight; ++y) {
        for (int x = 0; x < kPictureWidth; ++x) {
            if (!is_logo(f.at(x, y))) continue;
            top = std::min(top, y);
            bottom = std::max(bottom, y);
            left = std::min(left, x);
            right = std::max(right, x);
        }
    }
    if (bottom < 0) throw std::runtime_error("no logo in the frame");
    if (split <= left || split >= right) throw std::runtime_error("the logo is not face on");
    Logo logo;
    logo.ink.width = right - left + 1;
    logo.ink.height = bottom - top + 1;
    logo.split = split - left;
    logo.ink.level.resize(static_cast<std::size_t>(logo.ink.width) * logo.ink.height);
    for (int y = 0; y < logo.ink.height; ++y) {
        for (int x = 0; x < logo.ink.width; ++x) {
            const Rgb c = f.at(left + x, top + y);
            logo.ink.level[static_cast<std::size_t>(y) * logo.ink.width + x] = is_logo(c) ? c.r : 0;
        }
    }
    return logo;
}

// The column between the groups: halfway from group 1's rightmost vertex
// (vertices 1 to 9) to group 2's leftmost (10 to 18), in every trail image.
int group_split(const Show& show) {
    int right1 = 0, left2 = kPictureWidth;
    for (const TrailSlot& slot : show.logo.trail.slots) {
        for (int v = 0; v < kLogoVertices; ++v) {
            const int column = slot[static_cast<std::size_t>(v)].column;
            if (v < 9) right1 = std::max(right1, column);
            if (v >= 9) left2 = std::min(left2, column);
        }
    }
    if (right1 >= left2) throw std::runtime_error("the logo's groups overlap");
    return (right1 + left2 + 1) / 2;
}

// The backdrop's colour of each row: what most of the row shows (stars and
// text are a few pixels of it).
std::array<Rgb, kPictureHeight> band_colours(const Frame& f) {
    std::array<Rgb, kPictureHeight> rows{};
    for (int y = 0; y < kPictureHeight; ++y) {
        std::array<int, 256> count{};
        for (int x = 0; x < kPictureWidth; ++x) {
            ++count[f.visible[static_cast<std::size_t>(y) * kPictureWidth + x]];
        }
        const auto most = std::max_element(count.begin(), count.end()) - count.begin();
        const auto i = static_cast<std::size_t>(most);
        rows[static_cast<std::size_t>(y)] = {dac_to_8bit(f.dac[i * 3]),
                                             dac_to_8bit(f.dac[i * 3 + 1]),
                                             dac_to_8bit(f.dac[i * 3 + 2])};
    }
    return rows;
}

// The columns [first, last) of the box that hold ink.
struct Span {
    int first = 0, last = 0;
};

Span inked_columns(const Ink& ink, int from, int to) {
    Span span{to, from};
    for (int x = from; x < to; ++x) {
        for (int y = 0; y < ink.height; ++y) {
            if (ink.at(x, y) == 0) continue;
            span.first = std::min(span.first, x);
            span.last = std::max(span.last, x + 1);
        }
    }
    if (span.last <= span.first) throw std::runtime_error("a group of the logo has no ink");
    return span;
}

// The icon's logo: the two groups of letters (K and the triangle; V, the
// peak and the inverted triangle) one above the other, centred.
Ink stack_groups(const Logo& logo) {
    const Span groups[2] = {inked_columns(logo.ink, 0, logo.split),
                            inked_columns(logo.ink, logo.split, logo.ink.width)};
    const int gap = logo.ink.height / 3;
    Ink out;
    out.width = std::max(groups[0].last - groups[0].first, groups[1].last - groups[1].first);
    out.height = 2 * logo.ink.height + gap;
    out.level.assign(static_cast<std::size_t>(out.width) * out.height, 0);
    for (int g = 0; g < 2; ++g) {
        const int w = groups[g].last - groups[g].first;
        const int x0 = (out.width - w) / 2;
        const int y0 = g * (logo.ink.height + gap);
        for (int y = 0; y < logo.ink.height; ++y) {
            for (int x = 0; x < w; ++x) {
                out.level[static_cast<std::size_t>(y0 + y) * out.width + x0 + x] =
                    logo.ink.at(groups[g].first + x, y);
            }
        }
    }
    return out;
}

// The ink under the rectangle [x0, x1) x [y0, y1) of ink pixels: the mean
// over its area, brightened by `boost` (so that one-pixel lines stay
// visible when the icon is much smaller than the logo), at most 255.
uint8_t ink_under(const Ink& ink, double x0, double x1, double y0, double y1, double boost) {
    const int cx0 = std::max(0, static_cast<int>(std::floor(x0)));
    const int cy0 = std::max(0, static_cast<int>(std::floor(y0)));
    const int cx1 = std::min(ink.width, static_cast<int>(std::ceil(x1)));
    const int cy1 = std::min(ink.height, static_cast<int>(std::ceil(y1)));
    double sum = 0;
    for (int y = cy0; y < cy1; ++y) {
        const double h = std::min<double>(y + 1, y1) - std::max<double>(y, y0);
        for (int x = cx0; x < cx1; ++x) {
            const double w = std::min<double>(x + 1, x1) - std::max<double>(x, x0);
            sum += ink.at(x, y) * w * h;
        }
    }
    const double mean = sum / ((x1 - x0) * (y1 - y0));
    return static_cast<uint8_t>(std::min(255.0, std::round(mean * boost)));
}

uint8_t mix(uint8_t a, uint8_t b, uint32_t weight) {
    return static_cast<uint8_t>((a * (255 - weight) + b * weight + 127) / 255);
}

// One icon, `size` pixels square, as 0xAARRGGBB.
std::vector<uint32_t> make_icon(int size, const Ink& logo,
                                const std::array<Rgb, kPictureHeight>& bands) {
    const double n = size;
    // The tile: a square with rounded corners; its edge is smoothed by
    // sampling each pixel 4 x 4 times.
    const double radius = n * 0.16;
    auto inside = [&](double x, double y) {
        const double cx = std::clamp(x, radius, n - radius);
        const double cy = std::clamp(y, radius, n - radius);
        return (x - cx) * (x - cx) + (y - cy) * (y - cy) <= radius * radius;
    };
    // The logo fills 80% of the tile's width, or of its height in the
    // pixels' shape, whichever is less.
    const double scale = std::min(n * 0.80 / logo.width, n * 0.80 / (logo.height * kPixelHeight));
    const double logo_w = logo.width * scale;
    const double logo_h = logo.height * kPixelHeight * scale;
    const double left = (n - logo_w) / 2;
    const double top = (n - logo_h) / 2;
    const double boost = std::clamp(1.0 / scale, 1.0, 3.0);

    std::vector<uint32_t> pixels(static_cast<std::size_t>(size) * size);
    for (int y = 0; y < size; ++y) {
        const Rgb band =
            bands[static_cast<std::size_t>((y * kPictureHeight + kPictureHeight / 2) / size)];
        for (int x = 0; x < size; ++x) {
            int covered = 0;
            for (int sy = 0; sy < 4; ++sy) {
                for (int sx = 0; sx < 4; ++sx)
                    covered += inside(x + (sx + 0.5) / 4, y + (sy + 0.5) / 4);
            }
            const uint32_t alpha = static_cast<uint32_t>(covered * 255 / 16);
            const uint8_t ink = ink_under(logo, (x - left) / scale, (x + 1 - left) / scale,
                                          (y - top) / (scale * kPixelHeight),
                                          (y + 1 - top) / (scale * kPixelHeight), boost);
            const Rgb c{mix(band.r, 255, ink), mix(band.g, 255, ink), mix(band.b, 255, ink)};
            pixels[static_cast<std::size_t>(y) * size + x] =
                alpha << 24 | uint32_t{c.r} << 16 | uint32_t{c.g} << 8 | c.b;
        }
    }
    return pixels;
}

int run(int argc, char** argv) {
    if (argc < 4) {
        std::fprintf(stderr, "usage: korva-icons DIR NAME SIZE...\n");
        return 2;
    }
    const std::filesystem::path dir = argv[1];
    const std::string name = argv[2];
    std::vector<int> sizes;
    for (int i = 3; i < argc; ++i) {
        const std::string_view text = argv[i];
        int size = 0;
        const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), size);
        if (ec != std::errc{} || end != text.data() + text.size() || size < 8 || size > 1024) {
            std::fprintf(stderr, "korva-icons: size %s is not a whole number from 8 to 1024\n",
                         argv[i]);
            return 2;
        }
        sizes.push_back(size);
    }

    Show show(640);
    const Frame logo_frame = frame_of(show, kLogoFrame);
    const Ink logo = stack_groups(find_logo(logo_frame, group_split(show)));
    const auto bands = band_colours(frame_of(show, kBandsFrame));

    for (const int size : sizes) {
        const std::string s = std::to_string(size);
        const std::filesystem::path to = dir / (s + "x" + s) / "apps";
        std::filesystem::create_directories(to);
        const std::vector<uint32_t> pixels = make_icon(size, logo, bands);
        std::string error;
        if (!write_rgba_png((to / (name + ".png")).string(), pixels.data(), size, size, error)) {
            std::fprintf(stderr, "korva-icons: %s\n", error.c_str());
            return 1;
        }
    }
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    try {
        return run(argc, argv);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "korva-icons: %s\n", e.what());
        return 1;
    }
}
