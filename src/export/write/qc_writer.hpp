#pragma once
// Writes a model's compile script (.qc) for the GoldSrc model compiler.

#include "export/export_options.hpp"
#include "export/model/raw_model.hpp"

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
// "{outname}" for the first part, "{outname}_part{k}" for part k from 2 on.
[[nodiscard]] std::string body_part_name(const std::string& outname, std::size_t k);
// The offset of the "$origin" line: an ORIGIN brush's centre wins over the --offset text.
[[nodiscard]] std::string qc_origin_offset(const RawModel& model, const ExportOptions& options);
// The whole text of the model's .qc, with one "$body" line per body part.
[[nodiscard]] std::string qc_text(const RawModel& model, const ExportOptions& options,
                                  std::size_t body_parts = 1);
// Writes "{outname}.qc" in outputdir; returns the text written.
std::string write_qc(const RawModel& model, const std::filesystem::path& outputdir,
                     const ExportOptions& options, std::size_t body_parts = 1);

} // namespace brushcast
