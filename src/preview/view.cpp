/*
 * Sets up a fixed preview camera and maps model points into a square picture: preview_view builds
 * unit right, up and forward axes and a light direction, fit_points measures the points' bounds
 * along right and up, and ScreenFit::place applies that fit, so both calls need the same View.
 */
#include "preview/view.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

namespace brushcast {

namespace {

constexpr double VIEW_AZIMUTH = -45.0;  // degrees about z from the model's front
constexpr double VIEW_ELEVATION = 30.0; // degrees above the horizon
constexpr double LIGHT_AZIMUTH = -15.0; // a little left of the viewer, so that the sides differ
constexpr double LIGHT_ELEVATION = 60.0;

Vector3D direction(double azimuth, double elevation) {
    const double a = azimuth * DEG2RAD;
    const double e = elevation * DEG2RAD;
    return {std::cos(e) * std::cos(a), std::cos(e) * std::sin(a), std::sin(e)};
}

} // namespace

View preview_view() {
    View view;
    const Vector3D towards_viewer = direction(VIEW_AZIMUTH, VIEW_ELEVATION);
    view.forward = towards_viewer * -1.0;
    // The cross with +z keeps right horizontal; its length is cos(elevation), hence the
    // normalizing, while up needs none because right and forward are orthogonal unit vectors.
    view.right = view.forward.cross({0.0, 0.0, 1.0}).normalized();
    view.up = view.right.cross(view.forward);
    view.light = direction(LIGHT_AZIMUTH, LIGHT_ELEVATION);
    return view;
}

ScreenPoint ScreenFit::place(const View& view, const Vector3D& point) const {
    // The bounds' centre lands on the picture's middle; up is subtracted because picture y grows
    // downward.
    const double half = size / 2.0;
    return {static_cast<float>(half + (view.right.dot(point) - centre_x) * scale),
            static_cast<float>(half - (view.up.dot(point) - centre_y) * scale)};
}

ScreenFit fit_points(const View& view, std::span<const Vector3D> points, int size, int margin) {
    constexpr double HUGE_VALUE = std::numeric_limits<double>::max();
    double left = HUGE_VALUE;
    double right = -HUGE_VALUE;
    double bottom = HUGE_VALUE;
    double top = -HUGE_VALUE;
    for (const Vector3D& point : points) {
        const double x = view.right.dot(point);
        const double y = view.up.dot(point);
        left = std::min(left, x);
        right = std::max(right, x);
        bottom = std::min(bottom, y);
        top = std::max(top, y);
    }
    ScreenFit fit;
    fit.size = size;
    if (points.empty()) {
        return fit;
    }
    fit.centre_x = (left + right) / 2.0;
    fit.centre_y = (bottom + top) / 2.0;
    // One scale taken from the longer side keeps proportions: size 256, margin 8 and extent 60
    // give 240 / 60 = 4; no points or a zero extent keep scale 1.
    const double extent = std::max(right - left, top - bottom);
    if (extent > 0.0) {
        fit.scale = (size - 2.0 * margin) / extent;
    }
    return fit;
}

} // namespace brushcast
