#include "export/model/smoothing.hpp"

#include "geometry/bounds.hpp"
#include "geometry/records.hpp"
#include "geometry/vector_lists.hpp"
#include "platform/errors.hpp"

#include <algorithm>
#include <cmath>
#include <span>
#include <utility>

namespace brushcast {

double deg2rad(double degrees) {
    const double full = 2.0 * PI;
    double r = std::fmod(degrees * DEG2RAD, full);
    if (r < 0.0) {
        r += full;
    }
    return r == 0.0 ? 0.0 : r;
}

double clip(double value, double minimum, double maximum) {
    return std::min(maximum, std::max(minimum, value));
}

namespace {

// A vector normalised, with the length of the result (1 up to rounding): what the angle
// between two vectors is computed from.
struct Direction {
    Vector3D unit;
    double length = 0.0;
};

Direction direction_of(const Vector3D& v) {
    const Vector3D unit = v.normalized();
    return {unit, unit.mag()};
}

// The cosine whose arc cosine is the angle from a to b.
double cosine(const Direction& a, const Direction& b) {
    return clip((a.unit.dot(b.unit) / a.length) * b.length, -1.0, 1.0);
}

// Whether an angle is within the threshold, mostly without an arc cosine: a cosine more than
// a margin above or below cos(threshold) settles it, the margin being far wider than the
// rounding of cos and acos. Near the threshold, and for thresholds near 0 or PI, the arc
// cosine decides. A threshold clearly above PI lets every cosine but NaN through.
class AngleThreshold {
public:
    enum class Verdict { WITHIN, BEYOND, UNSURE };

    explicit AngleThreshold(double threshold) : threshold_(threshold) {
        if (threshold > 1e-4 && threshold < PI - 1e-4) {
            const double c = std::cos(threshold);
            accept_ = c + MARGIN;
            reject_ = c - MARGIN;
        } else if (threshold > PI + 1e-6) {
            accept_ = -2.0;
        }
        quick_accept_ = accept_ + DOT_SLACK;
        quick_reject_ = reject_ - DOT_SLACK;
    }
    // For the cosine that vectors_angle takes the arc cosine of.
    [[nodiscard]] bool holds(double cosine) const {
        if (cosine >= accept_) {
            return true;
        }
        if (cosine <= reject_) {
            return false;
        }
        return std::acos(cosine) <= threshold_;
    }
    // For the plain dot product of two vectors of length 1 within UNIT_SLACK: it lies within
    // DOT_SLACK of their cosine (the lengths account for 2.2e-9 of it, rounding for far less
    // than 1e-14), so it decides wherever the cosine would decide without an arc cosine.
    [[nodiscard]] Verdict quick(double dot) const {
        if (dot >= quick_accept_) {
            return Verdict::WITHIN;
        }
        if (dot <= quick_reject_) {
            return Verdict::BEYOND;
        }
        return Verdict::UNSURE;
    }
    // Whether the vector has length 1 within 1.1e-9 (its squared length 1 within UNIT_SLACK).
    [[nodiscard]] static bool unit(const Vector3D& v) {
        const double squared = (v.x * v.x + v.y * v.y) + v.z * v.z;
        return squared >= 1.0 - UNIT_SLACK && squared <= 1.0 + UNIT_SLACK;
    }

private:
    static constexpr double MARGIN = 1e-9;
    static constexpr double UNIT_SLACK = 2e-9;
    static constexpr double DOT_SLACK = 1e-8;
    double threshold_;
    double accept_ = 2.0;  // above any cosine
    double reject_ = -2.0; // below any cosine
    double quick_accept_ = 2.0;
    double quick_reject_ = -2.0;
};

// average_vectors of a single vector: its sum is the vector with -0 taken as +0, and the
// division by a count of 1 changes nothing.
inline Vector3D average_of_one(const Vector3D& v) {
    return Vector3D(v.x + 0.0, v.y + 0.0, v.z + 0.0).normalized();
}

// average_vectors of the distinct normals of the entries: each numerically distinct normal
// once (0 and -0 alike), in first-seen order. (The buffer is the caller's, so that millions
// of small groups need no allocation.)
inline Vector3D average_of_distinct(std::span<Vertex* const> entries,
                                    std::vector<Vector3D>& normals) {
    if (normals.size() < entries.size()) {
        normals.resize(entries.size());
    }
    std::size_t count = 0;
    for (const Vertex* entry : entries) {
        const Vector3D& n = entry->n;
        std::size_t seen = 0;
        while (seen < count && !normals[seen].same(n)) {
            ++seen;
        }
        if (seen == count) {
            normals[count++] = n;
        }
    }
    return count == 1 ? average_of_one(normals.front())
                      : average_vectors(std::span<const Vector3D>(normals.data(), count));
}

} // namespace

double vectors_angle(const Vector3D& a, const Vector3D& b) {
    const Direction from = direction_of(a);
    return std::acos(cosine(from, direction_of(b)));
}

namespace {

// Vertex equality with the most telling parts first: in one position group the positions
// are alike and the normals seldom are.
bool equal_vertices(const Vertex& a, const Vertex& b) {
    return a.n.near(b.n) && a.t.near(b.t) && a.flipped == b.flipped && a.v.near(b.v);
}

// The clustering of one position group, with buffers kept from group to group. Consumed
// entries are marked rather than erased.
class NearNormals {
public:
    explicit NearNormals(double threshold) : threshold_(threshold) {}

    void run(std::span<Vertex* const> vertices) {
        if (vertices.size() == 1) {
            vertices.front()->n = average_of_one(vertices.front()->n);
            return;
        }
        entries_ = vertices;
        removed_.assign(vertices.size(), 0);
        if (near_.size() < vertices.size()) {
            near_.resize(vertices.size());
        }
        first_ = 0;
        while (first_ < entries_.size()) {
            const std::span<Vertex* const> near = gather();
            if (near.size() == 1) {
                // The leader alone: its entry is the first one left.
                near.front()->n = average_of_one(near.front()->n);
                removed_[first_] = 1;
            } else {
                const Vector3D average = average_of_distinct(near, normals_);
                for (Vertex* member : near) {
                    member->n = average;
                    remove_first_equal(member);
                }
            }
            while (first_ < entries_.size() && removed_[first_] != 0) {
                ++first_;
            }
        }
    }

private:
    // The leader and every entry within the threshold of it, but for the leader's other
    // occurrences, which stay behind and may lead a later pass.
    std::span<Vertex* const> gather() {
        Vertex* const leader = entries_[first_];
        std::optional<bool> leader_unit;      // found at the first angle asked
        std::optional<Direction> from_leader; // measured at the first exact angle asked
        near_[0] = leader;
        std::size_t count = 1;
        // A record often comes twice in a row. The leader's own other entries stay out.
        const Vertex* previous = leader;
        bool previous_within = false;
        for (std::size_t i = first_ + 1; i < entries_.size(); ++i) {
            Vertex* const entry = entries_[i];
            if (removed_[i] != 0) {
                continue;
            }
            if (entry != previous) {
                previous = entry;
                previous_within =
                    entry != leader && within(*leader, leader_unit, from_leader, entry->n);
            }
            if (previous_within) {
                near_[count++] = entry;
            }
        }
        return {near_.data(), count};
    }

    bool within(const Vertex& leader, std::optional<bool>& leader_unit,
                std::optional<Direction>& from_leader, const Vector3D& n) const {
        if (!leader_unit) {
            leader_unit = AngleThreshold::unit(leader.n);
        }
        if (*leader_unit && AngleThreshold::unit(n)) {
            const auto verdict = threshold_.quick(leader.n.dot(n));
            if (verdict != AngleThreshold::Verdict::UNSURE) {
                return verdict == AngleThreshold::Verdict::WITHIN;
            }
        }
        if (!from_leader) {
            from_leader = direction_of(leader.n);
        }
        return threshold_.holds(cosine(*from_leader, direction_of(n)));
    }

    // The first entry that is this record or equals it by value, as it is now.
    void remove_first_equal(const Vertex* member) {
        for (std::size_t i = first_; i < entries_.size(); ++i) {
            if (removed_[i] == 0 &&
                (entries_[i] == member || equal_vertices(*entries_[i], *member))) {
                removed_[i] = 1;
                return;
            }
        }
    }

    AngleThreshold threshold_;
    std::span<Vertex* const> entries_;
    std::vector<unsigned char> removed_;
    std::size_t first_ = 0; // no entry before it is left
    std::vector<Vertex*> near_;
    std::vector<Vector3D> normals_;
};

} // namespace

void average_near_normals(std::vector<Vertex*>& vertices, double threshold) {
    NearNormals(threshold).run(vertices);
    vertices.clear();
}

void smooth_near_normals(const PositionMap& points, double threshold) {
    NearNormals smoother(threshold);
    std::vector<Vertex*> group;
    for (std::size_t i = 0; i < points.size(); ++i) {
        points.group(i, group);
        smoother.run(group);
    }
}

void smooth_all_normals(const PositionMap& points) {
    std::vector<Vertex*> group;
    std::vector<Vector3D> normals;
    for (std::size_t i = 0; i < points.size(); ++i) {
        points.group(i, group);
        const Vector3D average = average_of_distinct(group, normals);
        for (Vertex* entry : group) {
            entry->n = average;
        }
    }
}

namespace {

bool in_any(const Vector3D& position, const std::vector<Bounds>& boxes) {
    return std::any_of(boxes.begin(), boxes.end(),
                       [&](const Bounds& box) { return point_in_bounds(position, box); });
}

void smooth_model(RawModel& model) {
    PositionMap vertices;
    PositionMap flipped_vertices;
    PositionMap always_smooth;
    PositionMap flipped_always_smooth;
    std::size_t entries = 0;
    for (const Polygon* polygon : model.polygons) {
        entries += polygon->vertices.size();
    }
    vertices.reserve(entries);
    // (Most models have no boxes: the tests cost nothing then.)
    const bool boxes = !model.neversmooth.empty() || !model.alwaysmooth.empty();
    for (Polygon* polygon : model.polygons) {
        for (Vertex* vertex : polygon->vertices) {
            bool always = false;
            if (boxes) {
                if (in_any(vertex->v, model.neversmooth)) {
                    continue;
                }
                always = in_any(vertex->v, model.alwaysmooth);
            }
            PositionMap& map = vertex->flipped ? (always ? flipped_always_smooth : flipped_vertices)
                                               : (always ? always_smooth : vertices);
            map.add(*vertex);
        }
    }
    const double threshold = deg2rad(model.smoothing);
    smooth_near_normals(vertices, threshold);
    smooth_near_normals(flipped_vertices, threshold);
    smooth_all_normals(always_smooth);
    smooth_all_normals(flipped_always_smooth);
}

} // namespace

void apply_smooth(ModelMap& models) {
    for (RawModel& model : models) {
        if (model.smoothing != 0.0) {
            smooth_model(model);
        }
    }
}

} // namespace brushcast
