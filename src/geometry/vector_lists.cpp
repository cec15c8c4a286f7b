#include "geometry/vector_lists.hpp"

#include <cmath>
#include <string>

namespace brushcast {

namespace {

// Neumaier's compensated sum of one component, in list order. The running sum starts at
// the first value plus 0.0 so that a leading -0 counts as +0.
double compensated_sum(std::span<const Vector3D> vectors, std::size_t axis) {
    double s = vectors.front()[axis] + 0.0;
    double e = 0.0;
    for (std::size_t i = 1; i < vectors.size(); ++i) {
        const double x = vectors[i][axis];
        const double t = s + x;
        if (std::fabs(s) >= std::fabs(x)) {
            e = e + ((s - t) + x);
        } else {
            e = e + ((x - t) + s);
        }
        s = t;
    }
    return (std::isfinite(e) && e != 0.0) ? s + e : s;
}

void require_points(std::span<const Vector3D> vectors, const char* what) {
    if (vectors.empty()) {
        throw Error(std::string(what) + " needs at least one vector");
    }
}

// Sum divided by the count, each component divided (not multiplied by a reciprocal).
Vector3D mean(std::span<const Vector3D> vectors) {
    return sum_vectors(vectors) / static_cast<double>(vectors.size());
}

} // namespace

Vector3D sum_vectors(std::span<const Vector3D> vectors) {
    require_points(vectors, "sum_vectors");
    return {compensated_sum(vectors, 0), compensated_sum(vectors, 1), compensated_sum(vectors, 2)};
}

Vector3D average_vectors(std::span<const Vector3D> vectors) {
    require_points(vectors, "average_vectors");
    return mean(vectors).normalized();
}

Vector3D geometric_center(std::span<const Vector3D> vectors) {
    require_points(vectors, "geometric_center");
    return mean(vectors);
}

std::vector<Vector3D> unique_vectors(std::span<const Vector3D> vectors) {
    std::vector<Vector3D> kept;
    kept.reserve(vectors.size());
    for (const Vector3D& v : vectors) {
        bool seen = false;
        for (const Vector3D& k : kept) {
            if (k.near(v)) {
                seen = true;
                break;
            }
        }
        if (!seen) {
            kept.push_back(v);
        }
    }
    return kept;
}

} // namespace brushcast
