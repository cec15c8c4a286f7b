#include "geometry/vector3d.hpp"

#include "platform/text.hpp"

namespace brushcast {

std::string Vector3D::text() const {
    return "(" + fixed6(x) + ", " + fixed6(y) + ", " + fixed6(z) + ")";
}

} // namespace brushcast
