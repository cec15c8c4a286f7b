#pragma once
// The driver's seams to the later stages of a run: the reader for an input extension, the
// export driver and the map rewrite of in-map compilation. The driver calls only these, so
// the stages plug in here without touching it.

#include "app/settings.hpp"

#include <filesystem>
#include <memory>
#include <string>

namespace brushcast {

class BaseReader;

// The reader for a lower-cased extension (".map", ".rmf", ".jmf", ".obj"), constructed with
// the input path and the output directory, so the whole file has been read when it returns;
// nullptr for any other extension.
[[nodiscard]] std::unique_ptr<BaseReader> make_reader(const std::string& extension,
                                                      const std::filesystem::path& input,
                                                      const std::filesystem::path& outputdir,
                                                      const Settings& settings);

// Readies the heap for the scene of a large input (see reserve_heap); small inputs are left
// alone. make_reader calls it.
void prepare_heap(const std::filesystem::path& input, const Settings& settings);

// Writes (and compiles) the models of the scene: `process_models`. Returns 0 when all went
// well, 1 when no model was found, otherwise the sum of the failed compiles' results.
[[nodiscard]] int run_export(const std::string& filename, const std::filesystem::path& outputdir,
                             BaseReader& reader, const Settings& settings);

// Rewrites the input map for in-map compilation: `rewrite_map`.
void run_map_rewrite(const std::filesystem::path& input, BaseReader& reader,
                     const Settings& settings);

} // namespace brushcast
