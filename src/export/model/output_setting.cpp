/*
 * Makes the output folder setting relative for in-map compilation, giving "." when nothing
 * remains.
 */
#include "export/model/output_setting.hpp"

namespace brushcast {

std::filesystem::path mapcompile_output_setting(const std::filesystem::path& output_dir) {
    std::filesystem::path inside = output_dir.relative_path();
    return inside.empty() ? std::filesystem::path(".") : inside;
}

} // namespace brushcast
