#pragma once
// Rules shared by the readers of editor formats (.rmf, .jmf, .obj): the entity properties
// they settle from binary fields, and the limit on the corners of one face.

#include "formats/base_classes.hpp"

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>

namespace brushcast {

class ByteReader;

// Corners of one face at most. Brush faces of real levels have a few dozen; the limit keeps
// a hostile file from asking the ear clipping (cubic in the corners at worst) for hours.
inline constexpr std::size_t MAX_FACE_VERTICES = 1024;

// Adds "spawnflags" with the field's value at the end unless the properties hold it already.
void add_spawnflags(Properties& properties, std::int32_t spawnflags);

// Sets "origin" to the three coordinates in %.6g, joined by single blanks (the place of an
// existing key is kept).
void set_origin(Properties& properties, const std::array<double, 3>& origin);

// check_face_texture of the reader for a face read at `offset`; a refusal of the file
// system (a name too long to be a file, say) becomes an Error naming the file and offset.
ImageInfo check_face_texture_at(BaseReader& reader, const ByteReader& bytes,
                                const std::string& name, std::size_t offset);

// "a face with {count} corners exceeds the limit of 1024", for the readers' errors.
[[nodiscard]] std::string face_vertex_limit_text(std::size_t count);

} // namespace brushcast
