#pragma once
// Where the picture looks from: above the model at a three-quarter angle, with a light from
// above and behind the viewer, and the scale that fits the model into the picture.

#include "geometry/vector3d.hpp"
#include "preview/raster.hpp"

#include <span>

namespace brushcast {

struct View {
    Vector3D right;   // the picture's x
    Vector3D up;      // against the picture's y
    Vector3D forward; // away from the viewer: depth
    Vector3D light;   // towards the light, of unit length
};

// Front right of the model (models face +x, their right is -y), 30 degrees above it.
[[nodiscard]] View preview_view();

// Places the view's projection of points into a picture of `size` × `size` pixels.
struct ScreenFit {
    double scale = 1.0;
    double centre_x = 0.0; // of the points' bounds, in view units
    double centre_y = 0.0;
    int size = 0;

    [[nodiscard]] ScreenPoint place(const View& view, const Vector3D& point) const;
};

// The fit that shows every point with `margin` pixels to spare on the longer side.
[[nodiscard]] ScreenFit fit_points(const View& view, std::span<const Vector3D> points, int size,
                                   int margin);

} // namespace brushcast
