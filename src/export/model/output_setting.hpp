#pragma once
// Where in-map compilation puts its models.

#include <filesystem>

namespace brushcast {

// Under --mapcompile the output folder setting names a folder inside the mod's "models"
// folder, so its drive and root are dropped ("/converted" and "C:\converted" give
// "converted"); "." when nothing remains. The driver joins the models folder with it and
// model assembly writes it into the "model" keys, so the files and the keys name the same
// place. (Joined as it is, a rooted setting would replace the models folder.)
[[nodiscard]] std::filesystem::path
mapcompile_output_setting(const std::filesystem::path& output_dir);

} // namespace brushcast
