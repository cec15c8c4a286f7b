#pragma once
// A studio model as the writer builds it from its sources, before it is laid out as bytes:
// one bone, one sequence of one frame, body parts of one model each, and the skins.

#include "studio/float3.hpp"

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace brushcast {

struct StudioBone {
    std::string name;
    std::array<float, 6> value{}; // position x y z, rotation x y z (radians)
    std::array<float, 6> scale{}; // per channel: the size of one animation step
};

struct StudioHitbox {
    Float3 min{};
    Float3 max{};
};

struct StudioSequence {
    std::string label;
    float fps = 30.0F;
    int flags = 0; // 1: looping
    Float3 bbmin{};
    Float3 bbmax{};
    std::array<std::int16_t, 6> anim{}; // the frame's steps from the bone's value, per channel
};

struct StudioMesh {
    int skinref = 0; // the texture's number
    int numtris = 0;
    int numnorms = 0; // this mesh's normals: the next numnorms of the model's normal array
    std::vector<std::int16_t> commands;
};

// One "$body": a body part holding one model.
struct StudioBodyPart {
    std::string name;  // the word after "$body"
    std::string model; // the .smd name
    std::vector<Float3> vertices;
    std::vector<Float3> normals; // grouped by mesh, in mesh order
    std::vector<StudioMesh> meshes;
};

struct StudioTexture {
    std::string name;
    int flags = 0;
    int width = 0;
    int height = 0;
    std::vector<std::uint8_t> pixels; // width * height, rows from the top down
    std::array<std::uint8_t, 768> palette{};
};

struct StudioModel {
    std::string name; // the header's name: the model file's path as "$modelname" gives it
    Float3 eyeposition{};
    Float3 min{};
    Float3 max{};
    Float3 bbmin{};
    Float3 bbmax{};
    int flags = 0;
    StudioBone bone;
    std::optional<StudioHitbox> hitbox;
    StudioSequence sequence;
    std::vector<StudioBodyPart> body_parts;
    std::vector<StudioTexture> textures;
};

} // namespace brushcast
