#pragma once
// Collision for props: a studio model blocks nothing in GoldSrc (the replacing classes are not
// solid, or solid only as a fixed box), so under in-map compilation a func_brushcast's CLIP
// brushes are kept as world brushes, which the map compiler makes clip-only (invisible, solid
// for players and monsters), standing where the prop shows.

#include "formats/scene.hpp"
#include "geometry/vector3d.hpp"

#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace brushcast {

// The "collision" key: "clip" keeps the CLIP brushes; "box" keeps them too, or gives one on the
// model's bounds when there are none; "none" keeps nothing.
enum class Collision { Clip, Box, None };

// The entity's "collision" value in any letter case; unset or empty: none for a replacement of
// class monster_* (the game drops monsters to the floor and calls one stuck whose box starts
// inside a solid), clip for the others. ParseError naming the entity for another value.
[[nodiscard]] Collision collision_choice(const BaseEntity& entity,
                                         std::string_view replacement_class);

// Where the model shows its brushes: a brush point p stands at to + turn(p - from), the turn
// being `degrees` about the Z axis (counter-clockwise seen from above, as the game turns yaw).
struct PropPose {
    Vector3D from;
    Vector3D to;
    double degrees = 0.0;
};

// The entity's "origin" key as a point (0 0 0 without one, where the game puts the model then);
// ParseError naming the entity for a value that is not three numbers.
[[nodiscard]] Vector3D origin_point(const BaseEntity& entity);

// The collision brushes of a prop whose model comes from `model_entity` (its own, or its
// template), each as Valve-220 brush text posed by `pose`: each brush of the entity whose faces
// are all CLIP; for Collision::Box without one, a CLIP box on the bounds of the model's
// polygons. None for Collision::None. `pose` is asked only when there is a brush to pose.
[[nodiscard]] std::vector<std::string> collision_brushes(const BaseEntity& model_entity,
                                                         Collision choice,
                                                         const std::function<PropPose()>& pose);

// Where the closing line of an entity's text (its last line) starts: brushes inserted there
// follow the entity's own.
[[nodiscard]] std::size_t closing_line_start(std::string_view entity_text);

} // namespace brushcast
