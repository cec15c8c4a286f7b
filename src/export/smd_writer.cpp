#include "export/smd_writer.hpp"

#include "app/logutil.hpp"
#include "export/text_file.hpp"
#include "platform/paths.hpp"
#include "platform/text.hpp"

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

void append_triple(std::string& text, const Vector3D& v, bool obj_axes) {
    text.append(fixed6(v.x)).append(" ");
    if (obj_axes) {
        text.append(fixed6(-v.z)).append(" ").append(fixed6(v.y));
    } else {
        text.append(fixed6(v.y)).append(" ").append(fixed6(v.z));
    }
}

void append_polygon(std::string& text, const Polygon& polygon, bool obj_axes) {
    text.append(polygon.texture).append(".bmp\n");
    for (const Vertex* vertex : polygon.vertices) {
        text.append("0\t");
        append_triple(text, vertex->v, obj_axes);
        text.append("\t");
        append_triple(text, vertex->n, obj_axes);
        text.append("\t").append(fixed6(vertex->t.x)).append(" ");
        text.append(fixed6(vertex->t.y + 1.0)).append("\n");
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
    for (const Polygon* polygon : model.polygons) {
        append_polygon(text, *polygon, obj_axes);
    }
    text.append("end\n");
    file.write_and_close(text);
    logger.info("Successfully written to " + to_native(path));
}

} // namespace brushcast
