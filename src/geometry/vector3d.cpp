/*
 * Formats vectors as text, either parenthesized with fixed6 components or space-separated with
 * float_text components.
 */
#include "geometry/vector3d.hpp"

#include "platform/text.hpp"

namespace brushcast {

std::string Vector3D::text() const {
    return "(" + fixed6(x) + ", " + fixed6(y) + ", " + fixed6(z) + ")";
}

std::string Vector3D::key_text() const {
    return float_text(x) + " " + float_text(y) + " " + float_text(z);
}

} // namespace brushcast
