#pragma once
// Compiling a written model with the built-in writer instead of an outside compiler: the
// model's .qc, .smd and .bmp files in the output directory become its .mdl in process.

#include "export/model/raw_model.hpp"
#include "studio/writer.hpp"

#include <filesystem>

namespace brushcast {

// Writes the .mdl of the model's "{outname}.qc" in `outputdir`, unless textures are
// missing. Returns 0 when the model was written; 1 when it was not (textures missing, a
// source the compiler's rules cannot read, a model beyond a limit of the compiler or the
// engine), each reason logged as a WARNING. Never throws for a refused model. The sources in
// `held` are taken as read, and the skins read are added to them.
[[nodiscard]] long long write_builtin_model(const RawModel& model,
                                            const std::filesystem::path& outputdir,
                                            bool missing_textures, HeldSources& held);

} // namespace brushcast
