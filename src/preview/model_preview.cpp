#include "preview/model_preview.hpp"

#include "platform/byte_reader.hpp"
#include "platform/errors.hpp"
#include "platform/file_replace.hpp"
#include "platform/logger.hpp"
#include "platform/paths.hpp"
#include "preview/mdl_reader.hpp"
#include "preview/model_picture.hpp"
#include "preview/png_writer.hpp"

namespace brushcast {

namespace {

const Logger logger{"preview"};

} // namespace

std::filesystem::path preview_path(const std::filesystem::path& model) {
    std::filesystem::path picture = model;
    return picture.replace_extension(".png");
}

bool write_model_preview(const std::filesystem::path& model) {
    try {
        const std::vector<std::uint8_t> bytes = read_file_bytes(model);
        const Picture picture = draw_model_picture(read_mdl_file(bytes));
        const std::filesystem::path target = preview_path(model);
        // A complete picture or none: the file replaces an older one only when whole.
        replace_file(target, encode_png(picture), ReplaceSafety::Complete);
        logger.info("Wrote " + path_text(target));
        return true;
    } catch (const Error& error) {
        // A model that cannot be read or drawn, or a picture that cannot be written; a
        // program fault takes the run's own error path.
        logger.warning("No preview of " + path_text(model) + ": " + error.what());
        return false;
    }
}

} // namespace brushcast
