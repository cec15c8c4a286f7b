#pragma once
// A studio model (.mdl) as the preview needs it: the bones with the first sequence's first
// frame, the models that body 0 shows, their triangles, and the skins of family 0 with their
// palettes. Whatever compiler wrote the file, this is what the game draws.

#include "geometry/vector3d.hpp"

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace brushcast {

// Texture flags of the format.
inline constexpr int MDL_CHROME = 0x02;
inline constexpr int MDL_ADDITIVE = 0x20;
inline constexpr int MDL_MASKED = 0x40;

struct MdlBone {
    int parent = -1; // a bone before this one, or -1
    // Position x, y, z and rotation x, y, z (radians) of the pose drawn.
    std::array<double, 6> pose{};
};

// A triangle corner as the command lists give it: indices into the model's vertices and
// normals, and the skin position in pixels.
struct MdlCorner {
    int vertex = 0;
    int normal = 0;
    int s = 0;
    int t = 0;
};

struct MdlMesh {
    // In the engine's winding: clockwise as the viewer sees a face it draws.
    std::vector<std::array<MdlCorner, 3>> triangles;
    int texture = -1; // -1 when the model has no skin for it
};

struct MdlModel {
    std::vector<Vector3D> vertices; // in the space of their bones
    std::vector<int> vertex_bones;
    std::vector<Vector3D> normals;
    std::vector<int> normal_bones;
    std::vector<MdlMesh> meshes;
};

struct MdlSkin {
    std::string name;
    int flags = 0;
    int width = 0;
    int height = 0;
    std::vector<std::uint8_t> pixels;        // width × height palette indices, top row first
    std::array<std::uint8_t, 768> palette{}; // 256 × R, G, B
};

struct MdlFile {
    std::vector<MdlBone> bones;
    std::vector<MdlModel> models; // one per body part
    std::vector<MdlSkin> skins;
};

} // namespace brushcast
