#pragma once
// An independent reading of a brush's Valve-220 plane lines, as the map compilers read them:
// three points per plane, the normal (p0 - p1) x (p2 - p1) pointing out of the brush. It tells
// whether the planes bound exactly a given box (or a turned box), without a map compiler.

#include <array>
#include <cmath>
#include <cstddef>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace brushcast::test {

using Corner = std::array<double, 3>;

// The eight corners of the box lo..hi, each put through `place`.
template <class Place>
std::array<Corner, 8> box_corners(const Corner& lo, const Corner& hi, Place place) {
    std::array<Corner, 8> corners{};
    for (std::size_t i = 0; i < corners.size(); ++i) {
        corners[i] = place(Corner{(i & 1U) != 0 ? hi[0] : lo[0], (i & 2U) != 0 ? hi[1] : lo[1],
                                  (i & 4U) != 0 ? hi[2] : lo[2]});
    }
    return corners;
}

// `p` turned by `degrees` about Z through `from`, then moved so that `from` lands on `to`.
inline Corner posed(const Corner& p, const Corner& from, const Corner& to, double degrees) {
    const double a = degrees * 3.14159265358979323846 / 180.0;
    const double x = p[0] - from[0];
    const double y = p[1] - from[1];
    return {to[0] + std::cos(a) * x - std::sin(a) * y, to[1] + std::sin(a) * x + std::cos(a) * y,
            to[2] + p[2] - from[2]};
}

// What keeps the plane lines of one brush (one plane per line) from bounding exactly the box
// with these corners: a line that is no plane, a corner outside a plane, a plane that is not a
// face of the box (four corners on it), two planes on one face, a count of planes other than 6.
inline std::vector<std::string> box_bound_problems(const std::string& plane_lines,
                                                   const std::array<Corner, 8>& corners) {
    constexpr double TOLERANCE = 1e-6;
    std::vector<std::string> problems;
    std::set<unsigned> faces;
    std::istringstream lines(plane_lines);
    std::size_t count = 0;
    for (std::string line; std::getline(lines, line);) {
        std::istringstream in(line);
        std::vector<std::string> tokens;
        for (std::string token; in >> token;) {
            tokens.push_back(token);
        }
        if (tokens.size() != 31 || tokens[0] != "(" || tokens[4] != ")" || tokens[16] != "[") {
            problems.push_back("not a Valve-220 plane line: " + line);
            continue;
        }
        ++count;
        std::array<Corner, 3> p{};
        for (std::size_t k = 0; k < 3; ++k) {
            for (std::size_t c = 0; c < 3; ++c) {
                p[k][c] = std::stod(tokens[1 + 5 * k + c]);
            }
        }
        const Corner u{p[0][0] - p[1][0], p[0][1] - p[1][1], p[0][2] - p[1][2]};
        const Corner v{p[2][0] - p[1][0], p[2][1] - p[1][1], p[2][2] - p[1][2]};
        Corner n{u[1] * v[2] - u[2] * v[1], u[2] * v[0] - u[0] * v[2], u[0] * v[1] - u[1] * v[0]};
        const double length = std::sqrt(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]);
        if (length == 0.0) {
            problems.push_back("three points on one line: " + line);
            continue;
        }
        unsigned on = 0;
        int on_count = 0;
        for (std::size_t i = 0; i < corners.size(); ++i) {
            double distance = 0.0;
            for (std::size_t c = 0; c < 3; ++c) {
                distance += n[c] / length * (corners[i][c] - p[1][c]);
            }
            if (distance > TOLERANCE) {
                problems.push_back("corner " + std::to_string(i) + " lies outside " + line);
            } else if (distance > -TOLERANCE) {
                on |= 1U << i;
                ++on_count;
            }
        }
        if (on_count != 4) {
            problems.push_back(std::to_string(on_count) + " corners, not 4, lie on " + line);
        } else if (!faces.insert(on).second) {
            problems.push_back("a second plane on one face: " + line);
        }
    }
    if (count != 6) {
        problems.push_back(std::to_string(count) + " planes, not 6");
    }
    return problems;
}

} // namespace brushcast::test
