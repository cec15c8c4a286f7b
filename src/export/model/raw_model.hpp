#pragma once
// One model to export and the insertion-ordered collection of them that model assembly
// builds and every later export step walks.

#include "geometry/bounds.hpp"
#include "geometry/records.hpp"

#include <cstddef>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace brushcast {

struct RawModel {
    std::string outname;
    std::string subdir; // "" or a folder path ending in "/"
    // The brushes' own Polygon records, shared with the reader, then the flipped copies of
    // water brushes (owned by `made_store`); with --fit-limits, pieces cut along texture
    // tiles take the place of the triangles they come from.
    std::vector<Polygon*> polygons;
    Vector3D offset;
    Bounds bounds;
    Bounds clip;
    double smoothing = 0.0;
    std::vector<Bounds> alwaysmooth;
    std::vector<Bounds> neversmooth;
    double scale = 1.0;
    double rotation = 0.0;
    std::vector<std::string> maskedtextures;
    bool rename_chrome = false;
    std::string qc_flags;
    // Records made after reading (flipped copies, tile pieces). Behind a pointer so that
    // moving the record keeps the addresses `polygons` holds.
    std::unique_ptr<PolygonStore> made_store = std::make_unique<PolygonStore>();
};

// Models by name, in the order the names were first met. Names compare as file names
// (file_name_key): "crate" and "CRATE" would be one file on Windows, so they are one name.
class ModelMap {
public:
    [[nodiscard]] RawModel* find(std::string_view name);
    [[nodiscard]] const RawModel* find(std::string_view name) const;
    [[nodiscard]] bool contains(std::string_view name) const { return find(name) != nullptr; }
    // Adds a model under its outname, which must not be present yet.
    RawModel& add(RawModel model);

    [[nodiscard]] std::size_t size() const noexcept { return models_.size(); }
    [[nodiscard]] bool empty() const noexcept { return models_.empty(); }
    [[nodiscard]] std::vector<RawModel>::iterator begin() noexcept { return models_.begin(); }
    [[nodiscard]] std::vector<RawModel>::iterator end() noexcept { return models_.end(); }
    [[nodiscard]] std::vector<RawModel>::const_iterator begin() const noexcept {
        return models_.begin();
    }
    [[nodiscard]] std::vector<RawModel>::const_iterator end() const noexcept {
        return models_.end();
    }

private:
    std::vector<RawModel> models_;
    std::map<std::filesystem::path::string_type, std::size_t> index_;
};

} // namespace brushcast
