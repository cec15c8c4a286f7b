#pragma once
// Filling triangles on a picture of pixels: which pixel centres a triangle covers, with
// their weights for interpolating the corners' values, and the picture with its depths.

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <limits>
#include <vector>

namespace brushcast {

struct ScreenPoint {
    float x = 0.0F; // pixels from the left edge
    float y = 0.0F; // pixels from the top edge
};

// Twice the signed area of (a, b, c): positive when the corners run clockwise on the
// screen (y pointing down).
[[nodiscard]] inline float screen_area(const ScreenPoint& a, const ScreenPoint& b,
                                       const ScreenPoint& c) {
    return (b.x - a.x) * (c.y - a.y) - (b.y - a.y) * (c.x - a.x);
}

// Calls visit(x, y, w0, w1, w2) for every pixel of a `width` × `height` picture whose centre
// lies in the triangle (clockwise on screen, positive area), with the corners' weights
// (summing to 1) at that centre.
template <class Visit>
void rasterise(const std::array<ScreenPoint, 3>& p, int width, int height, Visit&& visit) {
    const float area = screen_area(p[0], p[1], p[2]);
    if (!(area > 0.0F)) {
        return;
    }
    const float left = std::min({p[0].x, p[1].x, p[2].x});
    const float right = std::max({p[0].x, p[1].x, p[2].x});
    const float top = std::min({p[0].y, p[1].y, p[2].y});
    const float bottom = std::max({p[0].y, p[1].y, p[2].y});
    // Clamped before the conversion, which a corner far off (or not a number, from a
    // damaged file) would overflow.
    const auto column = [width](float x) {
        return static_cast<int>(std::clamp(x, -1.0F, static_cast<float>(width)));
    };
    const auto row = [height](float y) {
        return static_cast<int>(std::clamp(y, -1.0F, static_cast<float>(height)));
    };
    if (!std::isfinite(left + right + top + bottom)) {
        return;
    }
    const int x0 = std::max(0, column(std::floor(left)));
    const int x1 = std::min(width - 1, column(std::ceil(right)));
    const int y0 = std::max(0, row(std::floor(top)));
    const int y1 = std::min(height - 1, row(std::ceil(bottom)));
    const float inverse = 1.0F / area;
    // Along a row each weight changes by a constant step.
    const float step0 = p[1].y - p[2].y;
    const float step1 = p[2].y - p[0].y;
    const float step2 = p[0].y - p[1].y;
    for (int y = y0; y <= y1; ++y) {
        const ScreenPoint start{static_cast<float>(x0) + 0.5F, static_cast<float>(y) + 0.5F};
        float w0 = screen_area(p[1], p[2], start);
        float w1 = screen_area(p[2], p[0], start);
        float w2 = screen_area(p[0], p[1], start);
        for (int x = x0; x <= x1; ++x, w0 += step0, w1 += step1, w2 += step2) {
            if (w0 >= 0.0F && w1 >= 0.0F && w2 >= 0.0F) {
                visit(x, y, w0 * inverse, w1 * inverse, w2 * inverse);
            }
        }
    }
}

struct Rgb {
    float r = 0.0F;
    float g = 0.0F;
    float b = 0.0F;
};

// An RGBA picture, transparent where nothing is drawn, with a depth per pixel. Colours are
// kept premultiplied by their cover while drawing, so that additive light on the empty
// background becomes a see-through glow.
class Canvas {
public:
    Canvas(int width, int height)
        : width_(width), height_(height),
          rgba_(static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * 4, 0),
          depth_(static_cast<std::size_t>(width) * static_cast<std::size_t>(height),
                 std::numeric_limits<float>::infinity()) {}

    [[nodiscard]] int width() const noexcept { return width_; }
    [[nodiscard]] int height() const noexcept { return height_; }

    // Whether a surface at `depth` (larger is farther) is in front of what is drawn there.
    [[nodiscard]] bool in_front(int x, int y, float depth) const {
        return depth < depth_[index(x, y)];
    }
    void put_opaque(int x, int y, float depth, const Rgb& colour) {
        const std::size_t at = index(x, y);
        depth_[at] = depth;
        std::uint8_t* pixel = &rgba_[at * 4];
        pixel[0] = channel(colour.r);
        pixel[1] = channel(colour.g);
        pixel[2] = channel(colour.b);
        pixel[3] = 255;
    }
    // Adds light without hiding what lies behind it.
    void add(int x, int y, const Rgb& colour) {
        std::uint8_t* pixel = &rgba_[index(x, y) * 4];
        pixel[0] = channel(pixel[0] + colour.r);
        pixel[1] = channel(pixel[1] + colour.g);
        pixel[2] = channel(pixel[2] + colour.b);
        pixel[3] = std::max({pixel[3], pixel[0], pixel[1], pixel[2]});
    }

    // The picture with straight (not premultiplied) alpha, rows from the top.
    [[nodiscard]] std::vector<std::uint8_t> straight_rgba() const {
        std::vector<std::uint8_t> out = rgba_;
        for (std::size_t at = 0; at < out.size(); at += 4) {
            const int alpha = out[at + 3];
            if (alpha == 0 || alpha == 255) {
                continue;
            }
            for (std::size_t c = 0; c < 3; ++c) {
                out[at + c] = static_cast<std::uint8_t>(std::min(255, out[at + c] * 255 / alpha));
            }
        }
        return out;
    }

private:
    [[nodiscard]] std::size_t index(int x, int y) const {
        return static_cast<std::size_t>(y) * static_cast<std::size_t>(width_) +
               static_cast<std::size_t>(x);
    }
    [[nodiscard]] static std::uint8_t channel(float value) {
        return value >= 0.0F ? static_cast<std::uint8_t>(std::min(value + 0.5F, 255.0F)) : 0;
    }

    int width_;
    int height_;
    std::vector<std::uint8_t> rgba_;
    std::vector<float> depth_;
};

} // namespace brushcast
