#pragma once
// Writes a model's compile script (.qc) for the GoldSrc model compiler.

#include "app/settings.hpp"
#include "export/raw_model.hpp"

#include <filesystem>
#include <string>

namespace brushcast {

// The whole text of the model's .qc.
[[nodiscard]] std::string qc_text(const RawModel& model, const Settings& settings);
// Writes "{outname}.qc" in outputdir.
void write_qc(const RawModel& model, const std::filesystem::path& outputdir,
              const Settings& settings);

} // namespace brushcast
