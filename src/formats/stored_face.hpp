#pragma once
// Faces whose corners the editor formats (.rmf, .jmf, .obj) store in order, and the limit on
// the corners of one face.

#include "formats/scene.hpp"

#include <cstddef>
#include <source_location>
#include <string>

namespace brushcast {

class ByteReader;
class Logger;

// Corners of one face at most. Brush faces of real levels have a few dozen; the limit keeps
// a hostile file from asking the ear clipping (cubic in the corners at worst) for hours.
inline constexpr std::size_t MAX_FACE_VERTICES = 1024;

// "a face with {count} corners exceeds the limit of 1024", for the readers' errors.
[[nodiscard]] std::string face_vertex_limit_text(std::size_t count);

// A face whose corners come in the order the file stores them (.rmf, .jmf). Editors store
// convex faces, but now and then the wrong way round the face normal: such a face is cut
// along the convex hull of its corners instead, as the .map reader does with faces that its
// angular order folds.
class StoredFace : public BaseFace {
public:
    // How the face was cut: in stored order; along the hull, as the stored order gave no ear;
    // not at all, as even the hull has no area (the face is to be left out).
    enum class Cut { Stored, Hull, NoArea };

    [[nodiscard]] Cut cut() const noexcept { return cut_; }
    // Distinct corners as stored, for the warning of a face not cut in stored order.
    [[nodiscard]] std::size_t distinct_corners() const noexcept { return distinct_corners_; }

protected:
    // Triangulates points_ in stored order; when no ear is found, orders the distinct corners
    // (and their vertices) as their convex hull around normal_ and cuts that. Call once, with
    // points_ complete and vertices_[i] at points_[i].
    void cut_into_triangles();

private:
    void cut_along_hull();

    Cut cut_ = Cut::Stored;
    std::size_t distinct_corners_ = 0;
};

// Whether a face read at `offset` joins its brush: a skip face never does (it is read only
// to be dropped), a face with no area even along its hull neither. Any other face not cut in
// stored order gets a warning naming file, offset and texture, logged at the caller's line.
bool keep_face(const StoredFace& face, const ByteReader& bytes, std::size_t offset,
               const Logger& logger, std::source_location where = std::source_location::current());

} // namespace brushcast
