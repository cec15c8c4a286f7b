#pragma once
// Runs the GoldSrc model compiler on one model's .qc.

#include "app/settings.hpp"
#include "export/raw_model.hpp"
#include "formats/base_classes.hpp"

#include <filesystem>

namespace brushcast {

// 0 when the model compiled, otherwise a positive number. The compiler run itself is not
// built yet: every call reports the compiler as not found and gives 1.
[[nodiscard]] int compile(const RawModel& model, const std::filesystem::path& outputdir,
                          const BaseReader& reader, const Settings& settings);

} // namespace brushcast
