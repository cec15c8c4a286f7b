/*
 * Writes one model's polygons as an .smd file: the fixed header, then per polygon a line naming
 * its texture's .bmp and one line per vertex with bone 0, position, normal and u v. Text is built
 * in a string and handed to the file each time it reaches about a megabyte, and ends with the
 * triangles block's closing line.
 */
#include "export/smd_writer.hpp"

#include "app/logutil.hpp"
#include "export/smd_number.hpp"
#include "export/text_file.hpp"
#include "platform/paths.hpp"

namespace brushcast {

namespace {

const Logger logger{"export"};

constexpr std::string_view SMD_HEADER = "version 1\n"
                                        "nodes\n"
                                        "0 \"root\" -1\n"
                                        "end\n"
                                        "skeleton\n"
                                        "time 0\n"
                                        "0 0 0 0 0 0 0\n"
                                        "end\n"
                                        "triangles\n";

// Text is handed to the file in pieces of about this size.
constexpr std::size_t CHUNK = std::size_t{1} << 20;

void append_numbers(std::string& text, double a, double b, double c) {
    append_fixed6(text, a);
    text.push_back(' ');
    append_fixed6(text, b);
    text.push_back(' ');
    append_fixed6(text, c);
}

void append_triple(std::string& text, const Vector3D& v, bool obj_axes) {
    if (obj_axes) {
        // Levels read from .obj files swap axes: (1, 2, 3) is written as 1.000000 -3.000000
        // 2.000000.
        append_numbers(text, v.x, -v.z, v.y);
    } else {
        append_numbers(text, v.x, v.y, v.z);
    }
}

void append_polygon(std::string& text, const Polygon& polygon, bool obj_axes) {
    text.append(polygon.texture).append(".bmp\n");
    for (const Vertex* vertex : polygon.vertices) {
        // Each vertex belongs to bone 0, the header's only node.
        text.append("0\t");
        append_triple(text, vertex->v, obj_axes);
        text.append("\t");
        append_triple(text, vertex->n, obj_axes);
        text.push_back('\t');
        append_fixed6(text, vertex->t.x);
        text.push_back(' ');
        // v is shifted by one for the compiler: 0.25 is written 1.250000.
        append_fixed6(text, vertex->t.y + 1.0);
        text.push_back('\n');
    }
}

} // namespace

void write_smd(const RawModel& model, const std::filesystem::path& outputdir,
               const BaseReader& reader) {
    const std::filesystem::path path = outputdir / to_path(model.outname + ".smd");
    const bool obj_axes = reader.kind() == ReaderKind::Obj;
    TextFile file(path);
    logger.info("Writing to " + to_native(path));
    std::string text(SMD_HEADER);
    // Reserved past CHUNK because the flush below comes only after a whole polygon has been
    // appended.
    text.reserve(CHUNK + 1024);
    for (const Polygon* polygon : model.polygons) {
        append_polygon(text, *polygon, obj_axes);
        // Flushing per chunk keeps memory near one chunk however many polygons the model has.
        if (text.size() >= CHUNK) {
            file.write(text);
            text.clear();
        }
    }
    text.append("end\n");
    file.write(text);
    // Success is logged only after the file is closed.
    file.close();
    logger.info("Successfully written to " + to_native(path));
}

} // namespace brushcast
