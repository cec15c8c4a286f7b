#pragma once
// The output formats of a model, in the order they are written: the sources (.smd per body
// part and .qc), then, with autocompile, the studio model (.mdl) from the outside compiler
// or the built-in writer, and its picture. The export driver writes every model through each
// of them.

#include "export/axis_order.hpp"
#include "export/export_options.hpp"
#include "export/fit/body_parts.hpp"
#include "export/model/raw_model.hpp"

#include <filesystem>
#include <memory>
#include <vector>

namespace brushcast {

class ModelOutput {
public:
    ModelOutput() = default;
    ModelOutput(const ModelOutput&) = delete;
    ModelOutput& operator=(const ModelOutput&) = delete;
    virtual ~ModelOutput() = default;

    // Writes the model's files of this format in `outputdir`. Returns 0 when they were
    // written; otherwise a positive number (a failed compile's result), after logging why.
    // Errors that must end the run (a file that cannot be written) are thrown.
    [[nodiscard]] virtual long long write(const RawModel& model, const BodyLayout& layout,
                                          const std::filesystem::path& outputdir) = 0;
};

// The formats the options ask for, in writing order, for a level whose positions are written
// in `axes` and whose reading found textures missing or not. With previews, each picture
// written adds one to `previews`.
[[nodiscard]] std::vector<std::unique_ptr<ModelOutput>> model_outputs(const ExportOptions& options,
                                                                      AxisOrder axes,
                                                                      bool missing_textures,
                                                                      std::size_t& previews);

} // namespace brushcast
