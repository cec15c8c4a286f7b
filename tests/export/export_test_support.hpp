#pragma once
// Hand-built scenes for the export tests.

#include "app/settings.hpp"
#include "formats/base_reader.hpp"
#include "geometry/records.hpp"
#include "support/files.hpp"
#include "support/log_capture.hpp"
#include "textures/wad_test_writer.hpp"

#include <array>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace brushcast::test {

// A convex face from its corners (in order around its normal); its triangles are a fan
// around the first corner and share the face's vertices.
class TestFace : public BaseFace {
public:
    TestFace(std::vector<Vector3D> corners, std::string texture, Vector3D normal) {
        points_ = std::move(corners);
        texture_.name = std::move(texture);
        normal_ = normal;
        vertices_.reserve(points_.size());
        for (const Vector3D& p : points_) {
            vertices_.push_back(Vertex{p, {p.x / 64.0, -p.y / 64.0, 0.0}, normal_});
        }
        for (std::size_t i = 1; i + 1 < points_.size(); ++i) {
            add_triangle({points_[0], points_[i], points_[i + 1]});
        }
    }
};

// The six faces of an axis-aligned box, outward normals; `textures` gives one name for all
// faces or six names (-x, +x, -y, +y, -z, +z).
inline std::unique_ptr<BaseBrush> box_brush(const Vector3D& lo, const Vector3D& hi,
                                            std::vector<std::string> textures) {
    if (textures.size() == 1) {
        textures.assign(6, textures.front());
    }
    const auto corner = [&](int x, int y, int z) {
        return Vector3D(x != 0 ? hi.x : lo.x, y != 0 ? hi.y : lo.y, z != 0 ? hi.z : lo.z);
    };
    std::vector<std::unique_ptr<BaseFace>> faces;
    const auto add = [&](std::size_t i, std::array<Vector3D, 4> c, Vector3D n) {
        faces.push_back(
            std::make_unique<TestFace>(std::vector<Vector3D>(c.begin(), c.end()), textures[i], n));
    };
    add(0, {corner(0, 0, 0), corner(0, 0, 1), corner(0, 1, 1), corner(0, 1, 0)}, {-1, 0, 0});
    add(1, {corner(1, 0, 0), corner(1, 1, 0), corner(1, 1, 1), corner(1, 0, 1)}, {1, 0, 0});
    add(2, {corner(0, 0, 0), corner(1, 0, 0), corner(1, 0, 1), corner(0, 0, 1)}, {0, -1, 0});
    add(3, {corner(0, 1, 0), corner(0, 1, 1), corner(1, 1, 1), corner(1, 1, 0)}, {0, 1, 0});
    add(4, {corner(0, 0, 0), corner(0, 1, 0), corner(1, 1, 0), corner(1, 0, 0)}, {0, 0, -1});
    add(5, {corner(0, 0, 1), corner(1, 0, 1), corner(1, 1, 1), corner(0, 1, 1)}, {0, 0, 1});
    return std::make_unique<BaseBrush>(std::move(faces));
}

inline std::unique_ptr<BaseEntity> entity_of(std::string classname,
                                             std::vector<std::pair<std::string, std::string>> keys,
                                             std::vector<std::unique_ptr<BaseBrush>> brushes = {}) {
    Properties properties;
    for (auto& [key, value] : keys) {
        properties.set(key, std::move(value));
    }
    return std::make_unique<BaseEntity>(std::move(classname), std::move(properties),
                                        std::move(brushes));
}

template <class... Brushes> std::vector<std::unique_ptr<BaseBrush>> brushes(Brushes... items) {
    std::vector<std::unique_ptr<BaseBrush>> list;
    (list.push_back(std::move(items)), ...);
    return list;
}

// A reader whose scene the test builds by hand, with the real texture search.
class TestReader : public BaseReader {
public:
    TestReader(const std::filesystem::path& filepath_, const std::filesystem::path& outputdir_,
               const Settings& settings, ReaderKind kind = ReaderKind::Map)
        : BaseReader(filepath_, outputdir_, make_level_textures(filepath_, outputdir_, settings)),
          kind_(kind) {}
    [[nodiscard]] ReaderKind kind() const noexcept override { return kind_; }

private:
    ReaderKind kind_;
};

} // namespace brushcast::test
