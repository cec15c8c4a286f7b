#pragma once
// A body part's triangles as the model compiler keeps them: positions welded on its 0.01
// grid, normals merged when less than 2 degrees apart (per texture), one mesh per texture,
// textures numbered in order of first mention across the whole model.

#include "studio/qc_reader.hpp"
#include "studio/smd_reader.hpp"
#include "studio/stages/math.hpp"

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace brushcast {

// A triangle corner until its texture coordinates are final.
struct MeshCorner {
    std::int32_t vertex = 0;
    std::int32_t normal = 0; // the normal's number in order of creation
    float u = 0.0F;
    float v = 0.0F;
    int s = 0;
    int t = 0;
};

using MeshTriangle = std::array<MeshCorner, 3>; // in stored order

struct WeldedMesh {
    int texture = 0;
    std::vector<MeshTriangle> triangles;
};

struct WeldedPart {
    std::string name;  // the body part's
    std::string model; // the .smd's
    std::vector<Float3> vertices;
    std::vector<Float3> normals;      // in order of creation
    std::vector<int> normal_textures; // the texture of each normal
    std::vector<WeldedMesh> meshes;   // in order of first use
};

// The model's textures by number, in order of first mention; names compare ASCII case-blind
// and keep their first spelling.
class StudioTextureTable {
public:
    int find_or_add(std::string_view name);
    void add_flag(int texture, int flag);

    [[nodiscard]] std::size_t size() const noexcept { return names_.size(); }
    [[nodiscard]] const std::string& name(int texture) const;
    [[nodiscard]] int flags(int texture) const;

private:
    std::vector<std::string> names_;
    std::vector<int> flags_;
    std::unordered_map<std::string, int> by_lower_name_;
};

// The body's single bone (a root node): where its positions are measured from. The model's
// stored bone takes its skeleton pose; ParseError for a file of other nodes.
struct BoneSpace {
    std::string name;
    Float3 origin{};   // the skeleton position, scaled
    Float3 rotation{}; // the skeleton rotation, radians
    Matrix3x4 inverse{};
};
[[nodiscard]] BoneSpace bone_space(const SmdFile& smd, float scale, std::string_view source);

// Welds the body's triangles; StudioLimitError for a position whose hundredths leave the
// 32-bit range.
[[nodiscard]] WeldedPart weld_part(const QcBody& body, const SmdFile& smd, const BoneSpace& bone,
                                   StudioTextureTable& textures);

} // namespace brushcast
