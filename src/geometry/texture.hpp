#pragma once
// How a face's texture lies on it: the axes and shifts of the editor, and the image size.
#include "geometry/vector3d.hpp"

#include <string>

namespace brushcast {

struct Texture {
    std::string name;
    Vector3D rightaxis;
    double shiftx = 0.0;
    Vector3D downaxis;
    double shifty = 0.0;
    double angle = 0.0;
    double scalex = 1.0;
    double scaley = 1.0;
    int width = 16;
    int height = 16;
};

} // namespace brushcast
