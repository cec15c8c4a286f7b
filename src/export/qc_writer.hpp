#pragma once
// Writes a model's compile script (.qc) for the GoldSrc model compiler.

#include "app/settings.hpp"
#include "export/raw_model.hpp"

#include <cstddef>
#include <filesystem>
#include <string>
#include <string_view>

namespace brushcast {

// "{subdir}{outname}.mdl": where the compiler writes the model, relative to the output
// directory it runs in.
[[nodiscard]] std::string model_file_name(const RawModel& model);
// The "$modelname" value: the name quoted when the compiler's tokenizer would end it early.
[[nodiscard]] std::string qc_modelname_value(std::string_view name);
// The offset of the "$origin" line: an ORIGIN brush's centre wins over the --offset text.
[[nodiscard]] std::string qc_origin_offset(const RawModel& model, const Settings& settings);
// The whole text of the model's .qc, with one "$body" line per body part.
[[nodiscard]] std::string qc_text(const RawModel& model, const Settings& settings,
                                  std::size_t body_parts = 1);
// Writes "{outname}.qc" in outputdir.
void write_qc(const RawModel& model, const std::filesystem::path& outputdir,
              const Settings& settings, std::size_t body_parts = 1);

} // namespace brushcast
