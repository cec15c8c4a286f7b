#include "export/write/smd_writer.hpp"

#include "geometry/records.hpp"
#include "platform/fixed_decimals.hpp"
#include "platform/hash_mix.hpp"
#include "platform/logger.hpp"
#include "platform/paths.hpp"
#include "platform/recent_cache.hpp"
#include "platform/text_file.hpp"

#include <array>
#include <bit>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>

namespace brushcast {

namespace {

const Logger logger{"export"};

// Text is handed to the file in pieces of about this size.
constexpr std::size_t CHUNK = std::size_t{1} << 20;
// The longest vertex line: eight numbers, their separators, "0\t" and the line end.
constexpr std::size_t VERTEX_LINE_MAX = 8 * FIXED6_MAX + 16;
// Vertex lines up to this size are kept for the next polygons of their face.
constexpr std::size_t CACHED_LINE = 128;
static_assert(CACHED_LINE <= VERTEX_LINE_MAX);

char* put_text(char* out, std::string_view text) {
    std::memcpy(out, text.data(), text.size());
    return out + text.size();
}

// The text of recent vectors (positions or normals), by their exact bits: a corner's position
// comes again in each face that meets there, a flat face's normal at each of its corners.
class VectorTexts {
public:
    explicit VectorTexts(AxisOrder axes) : axes_(axes) {}

    // Writes the three numbers of `v` and `end` at `out` (room for 3 * FIXED6_MAX + 3
    // chars); returns the end.
    char* put(char* out, const Vector3D& v, char end) {
        const Key key{std::bit_cast<std::uint64_t>(v.x), std::bit_cast<std::uint64_t>(v.y),
                      std::bit_cast<std::uint64_t>(v.z)};
        auto& slot = texts_.slot(key);
        if (const Text* text = slot.find(key)) {
            std::memcpy(out, text->chars.data(), CACHED_VECTOR);
            out += text->size;
        } else {
            char* const text_end = put_numbers(out, v);
            const auto size = static_cast<std::size_t>(text_end - out);
            if (size <= CACHED_VECTOR) {
                Text& kept = slot.keep(key);
                kept.size = size;
                std::memcpy(kept.chars.data(), out, CACHED_VECTOR);
            }
            out = text_end;
        }
        *out++ = end;
        return out;
    }

private:
    using Key = std::array<std::uint64_t, 3>;
    static constexpr std::size_t CACHED_VECTOR = 64;
    struct Text {
        std::size_t size = 0;
        std::array<char, CACHED_VECTOR> chars{};
    };
    struct KeyHash {
        std::uint64_t operator()(const Key& key) const noexcept {
            return mix(key[0], key[1], key[2]);
        }
    };

    char* put_numbers(char* out, const Vector3D& v) const {
        const Vector3D written = written_axes(v, axes_);
        return put_three(out, written.x, written.y, written.z);
    }

    static char* put_three(char* out, double a, double b, double c) {
        out = write_fixed6(out, a);
        *out++ = ' ';
        out = write_fixed6(out, b);
        *out++ = ' ';
        return write_fixed6(out, c);
    }

    AxisOrder axes_;
    RecentCache<Key, Text, 64, KeyHash> texts_;
};

// The vertex lines of one model. The polygons of a face share their corner records, and a
// record is the only input of its line, so a line written once is copied when its record
// comes again.
class VertexLines {
public:
    explicit VertexLines(AxisOrder axes) : positions_(axes), normals_(axes) {}

    // Writes the line of `vertex` at `out` (room for VERTEX_LINE_MAX chars); returns its end.
    char* put(char* out, const Vertex& vertex) {
        auto& slot = lines_.slot(&vertex);
        if (const Line* line = slot.find(&vertex)) {
            std::memcpy(out, line->chars.data(), CACHED_LINE);
            return out + line->size;
        }
        char* const end = put_line(out, vertex);
        const auto size = static_cast<std::size_t>(end - out);
        if (size <= CACHED_LINE) {
            Line& kept = slot.keep(&vertex);
            kept.size = size;
            std::memcpy(kept.chars.data(), out, CACHED_LINE);
        }
        return end;
    }

private:
    struct Line {
        std::size_t size = 0;
        std::array<char, CACHED_LINE> chars{};
    };

    char* put_line(char* out, const Vertex& vertex) {
        *out++ = '0';
        *out++ = '\t';
        out = positions_.put(out, vertex.v, '\t');
        out = normals_.put(out, vertex.n, '\t');
        out = write_fixed6(out, smd_u(vertex));
        *out++ = ' ';
        out = write_fixed6(out, smd_v(vertex));
        *out++ = '\n';
        return out;
    }

    VectorTexts positions_;
    VectorTexts normals_;
    RecentCache<const Vertex*, Line, 32, AddressHash> lines_;
};

// The text of a file, written through a pointer and handed on in pieces of about CHUNK.
class SmdText {
public:
    // `copy`, when given, receives the whole text as well.
    SmdText(TextFile& file, std::string* copy) : file_(file), copy_(copy) {
        reserve(CHUNK + 4 * VERTEX_LINE_MAX);
    }

    // Room for `size` chars at the end of the text.
    char* room(std::size_t size) {
        if (used_ + size > capacity_) {
            flush();
            if (size > capacity_) {
                reserve(size);
            }
        }
        return text_.get() + used_;
    }
    // The text now ends at `end`, within the last room.
    void advance(const char* end) {
        used_ = static_cast<std::size_t>(end - text_.get());
        if (used_ >= CHUNK) {
            flush();
        }
    }
    void append(std::string_view text) { advance(put_text(room(text.size()), text)); }
    void flush() {
        const std::string_view piece(text_.get(), used_);
        file_.write(piece);
        if (copy_ != nullptr) {
            copy_->append(piece);
        }
        used_ = 0;
    }

private:
    // Left as it comes: the caches copy whole blocks that may reach past the written text,
    // but only written chars reach the file.
    void reserve(std::size_t size) {
        text_ = std::make_unique_for_overwrite<char[]>(size);
        capacity_ = size;
    }

    TextFile& file_;
    std::string* copy_;
    std::unique_ptr<char[]> text_;
    std::size_t capacity_ = 0;
    std::size_t used_ = 0;
};

void put_polygon(SmdText& text, VertexLines& lines, const Polygon& polygon) {
    char* out = text.room(polygon.texture.size() + 5 + 3 * VERTEX_LINE_MAX);
    out = put_text(out, polygon.texture);
    out = put_text(out, ".bmp\n");
    for (const Vertex* vertex : polygon.vertices) {
        out = lines.put(out, *vertex);
    }
    text.advance(out);
}

} // namespace

std::filesystem::path smd_path(std::string_view name, const std::filesystem::path& outputdir) {
    return outputdir / to_path(std::string(name) + ".smd");
}

namespace {

void write_smd_file(std::string_view name, std::span<Polygon* const> polygons,
                    const std::filesystem::path& outputdir, AxisOrder axes, std::string* copy) {
    const std::filesystem::path path = smd_path(name, outputdir);
    TextFile file(path);
    logger.info("Writing to " + to_native(path));
    SmdText text(file, copy);
    VertexLines lines(axes);
    text.append(SMD_HEADER);
    for (const Polygon* polygon : polygons) {
        put_polygon(text, lines, *polygon);
    }
    text.append("end\n");
    text.flush();
    file.close();
    logger.info("Successfully written to " + to_native(path));
}

} // namespace

void write_smd(std::string_view name, std::span<Polygon* const> polygons,
               const std::filesystem::path& outputdir, AxisOrder axes) {
    write_smd_file(name, polygons, outputdir, axes, nullptr);
}

std::string write_smd_text(std::string_view name, std::span<Polygon* const> polygons,
                           const std::filesystem::path& outputdir, AxisOrder axes) {
    std::string text;
    write_smd_file(name, polygons, outputdir, axes, &text);
    return text;
}

} // namespace brushcast
