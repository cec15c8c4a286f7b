#pragma once
// The built-in model writer in the outside compiler's place: a written model's .qc text, its
// .smd values and the skins of the output directory become its .mdl in process.

#include "export/model/raw_model.hpp"
#include "studio/source_set.hpp"

#include <filesystem>
#include <map>
#include <string>
#include <string_view>
#include <utility>

namespace brushcast {

// The sources of the run's models as the export step wrote them, by the names the .qc gives
// them (relative to the output directory): the .smd values of the model at hand, and the skins
// as the output directory's .bmp files hold them (a designer's own included), each file read
// once a run.
class WrittenSources final : public SourceSet {
public:
    // Starts the next model, in `outputdir` (the same for the whole run).
    void start_model(const std::filesystem::path& outputdir);
    // The .smd "{name}" of the model at hand: its values as the writer would read its file, or
    // the text written where only the text can tell them (read when the writer asks for it).
    void hold_smd(const std::string& name, SmdFile values);
    void hold_smd_text(const std::string& name, std::string text);
    // The text of the model's .qc, as written.
    void hold_qc(std::string text) { qc_ = std::move(text); }
    [[nodiscard]] const std::string& qc() const noexcept { return qc_; }

    [[nodiscard]] const SmdFile& smd(const std::string& name) override;
    [[nodiscard]] const SkinImage& skin(const std::string& name) override;
    [[nodiscard]] std::string describe(const std::string& name) const override;

private:
    std::filesystem::path folder_;
    std::string qc_;
    std::map<std::filesystem::path, SmdFile> smds_;          // the model's
    std::map<std::filesystem::path, std::string> smd_texts_; // the model's, not read yet
    std::map<std::filesystem::path, SkinImage> skins_;       // the run's
};

// Writes the .mdl of the model whose .qc text is `qc` (written as "{outname}.qc" in
// `outputdir`, its sources in `sources`), unless textures are missing. Returns 0 when the
// model was written; 1 when it was not (textures missing, a source the compiler's rules cannot
// read, a model beyond a limit of the compiler or the engine, a source that cannot be had),
// each reason logged as a WARNING. Never throws for a refused model; a fault of the program
// itself is thrown on.
[[nodiscard]] long long write_builtin_model(const RawModel& model,
                                            const std::filesystem::path& outputdir,
                                            bool missing_textures, std::string_view qc,
                                            SourceSet& sources);

} // namespace brushcast
