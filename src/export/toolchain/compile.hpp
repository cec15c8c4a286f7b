#pragma once
// Running the model compiler on one written model: the .qc in the output directory, within
// the configured time limit, with what the compiler printed in the log.

#include "export/export_options.hpp"
#include "export/model/raw_model.hpp"

#include <filesystem>
#include <string>
#include <string_view>

namespace brushcast {

// How a compile ended: the model compiled, no compiler to run (none configured, or not a
// file), the compiler could not be started, or any other failure.
enum class CompileEnd { Compiled, NoCompiler, NotStarted, Failed };

struct CompileOutcome {
    long long result = 0; // as compile_model returns it
    CompileEnd end = CompileEnd::Compiled;
};

// Compiles the model's "{outname}.qc" in `outputdir` with the configured compiler, unless
// textures are missing. Returns 0 when the compiler reported success and the model
// file that "$modelname" names is in `outputdir`, written by this run; 1 when it could not
// run (no compiler, missing textures, a start failure, the time limit) or reported success
// without writing the model; otherwise the compiler's exit status, which on Windows is the
// unsigned 32-bit code (up to 4294967295), hence the wide type. Never throws for a failed
// compile: the caller counts the result and goes on.
// Every reason a model was not compiled is logged at WARNING; a model file that a failed
// compile wrote is removed.
[[nodiscard]] long long compile_model(const RawModel& model, const std::filesystem::path& outputdir,
                                      bool missing_textures, const CompileOptions& options);
// The same, telling how it ended.
[[nodiscard]] CompileOutcome compile_outcome(const RawModel& model,
                                             const std::filesystem::path& outputdir,
                                             bool missing_textures, const CompileOptions& options);
// Says, once a run finds no compiler it can start, how to give one or do without.
void advise_compiler(const CompileOptions& options);

// Logs why no model can be compiled when textures are missing, else that compiling starts;
// false when it cannot start.
[[nodiscard]] bool start_compile(bool missing_textures);
// Logs that the model "{outputdir}/{outname}.mdl" was compiled.
void log_compiled(const RawModel& model, const std::filesystem::path& outputdir);

// Compiler output as text: every byte is the character of the same code (ISO 8859-1),
// written as UTF-8 like the rest of the log; "\r\n" and a lone "\r" become "\n".
[[nodiscard]] std::string decode_compiler_output(std::string_view bytes);

} // namespace brushcast
