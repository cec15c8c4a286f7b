#pragma once
// Entity and face fields that the binary editor formats (.rmf, .jmf) store alike.

#include "formats/base_reader.hpp"

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>

namespace brushcast {

class ByteReader;

// Adds "spawnflags" with the field's value at the end unless the properties hold it already.
void add_spawnflags(Properties& properties, std::int32_t spawnflags);

// Sets "origin" to the three coordinates in %.6g, joined by single blanks (the place of an
// existing key is kept).
void set_origin(Properties& properties, const std::array<double, 3>& origin);

// check_face_texture of the reader for a face read at `offset`; a refusal of the file
// system (a name too long to be a file, say) becomes an Error naming the file and offset.
ImageInfo check_face_texture_at(BaseReader& reader, const ByteReader& bytes,
                                const std::string& name, std::size_t offset);

// Three floats x, y, z as a vector.
[[nodiscard]] Vector3D read_vector(ByteReader& reader);

} // namespace brushcast
