#include "export/model_outputs.hpp"

#include "export/fit/skin_sizes.hpp"
#include "export/toolchain/builtin_writer.hpp"
#include "export/toolchain/compile.hpp"
#include "export/write/qc_writer.hpp"
#include "export/write/smd_values.hpp"
#include "export/write/smd_writer.hpp"
#include "platform/paths.hpp"
#include "preview/model_preview.hpp"

#include <optional>
#include <string>

namespace brushcast {

namespace {

namespace fs = std::filesystem;

// The compiler's sources: the limits report, one .smd per body part, the .qc. With the
// built-in writer next, it gets them as written: each .smd's values (made from the polygons,
// or read from the text where only the text can tell) and the .qc's text.
class SourceOutput final : public ModelOutput {
public:
    SourceOutput(const ExportOptions& options, AxisOrder axes,
                 std::shared_ptr<WrittenSources> hand_over)
        : options_(options), axes_(axes), hand_over_(std::move(hand_over)) {}

    long long write(const RawModel& model, const BodyLayout& layout,
                    const fs::path& outputdir) override {
        const bool keeps_tiles = options_.autocompile && options_.builtin_writer;
        report_stock_limits(model, layout, options_.fit_limits, keeps_tiles);
        report_skin_sizes(model, layout, keeps_tiles, outputdir, images_);
        if (hand_over_) {
            hand_over_->start_model(outputdir);
        }
        for (const BodyPart& part : layout.parts) {
            write_part(part, outputdir);
        }
        std::string qc = write_qc(model, outputdir, options_, layout.parts.size());
        if (hand_over_) {
            hand_over_->hold_qc(std::move(qc));
        }
        return 0;
    }

private:
    void write_part(const BodyPart& part, const fs::path& outputdir) {
        if (!hand_over_) {
            write_smd(part.name, part.polygons, outputdir, axes_);
            return;
        }
        const std::string name = part.name + ".smd";
        if (std::optional<SmdFile> values = smd_values(part.polygons, axes_)) {
            write_smd(part.name, part.polygons, outputdir, axes_);
            hand_over_->hold_smd(name, std::move(*values));
            return;
        }
        hand_over_->hold_smd_text(name, write_smd_text(part.name, part.polygons, outputdir, axes_));
    }

    const ExportOptions& options_;
    AxisOrder axes_;
    SkinImageSizes images_;                     // the run's textures are read once
    std::shared_ptr<WrittenSources> hand_over_; // to the built-in writer, if it comes next
};

// The .mdl from the outside compiler.
class OutsideCompiler final : public ModelOutput {
public:
    OutsideCompiler(const CompileOptions& options, bool missing_textures)
        : options_(options), missing_textures_(missing_textures) {}

    long long write(const RawModel& model, const BodyLayout&, const fs::path& outputdir) override {
        const CompileOutcome outcome =
            compile_outcome(model, outputdir, missing_textures_, options_);
        const bool unavailable =
            outcome.end == CompileEnd::NoCompiler || outcome.end == CompileEnd::NotStarted;
        if (unavailable && !advised_) {
            advise_compiler(options_);
            advised_ = true;
        }
        return outcome.result;
    }

private:
    const CompileOptions& options_;
    bool missing_textures_;
    bool advised_ = false; // once a run
};

// The .mdl from the built-in writer, from the sources as the source output wrote them.
class BuiltinWriter final : public ModelOutput {
public:
    BuiltinWriter(std::shared_ptr<WrittenSources> sources, bool missing_textures)
        : sources_(std::move(sources)), missing_textures_(missing_textures) {}

    long long write(const RawModel& model, const BodyLayout&, const fs::path& outputdir) override {
        return write_builtin_model(model, outputdir, missing_textures_, sources_->qc(), *sources_);
    }

private:
    std::shared_ptr<WrittenSources> sources_; // the skins stay for the run's next models
    bool missing_textures_;
};

// The picture of the .mdl that a compile (outside or built-in) has just written.
class WithPreview final : public ModelOutput {
public:
    WithPreview(std::unique_ptr<ModelOutput> compile, std::size_t& previews)
        : compile_(std::move(compile)), previews_(previews) {}

    long long write(const RawModel& model, const BodyLayout& layout,
                    const fs::path& outputdir) override {
        const long long result = compile_->write(model, layout, outputdir);
        if (result == 0 && write_model_preview(outputdir / to_path(model_file_name(model)))) {
            ++previews_;
        }
        return result;
    }

private:
    std::unique_ptr<ModelOutput> compile_;
    std::size_t& previews_;
};

} // namespace

std::vector<std::unique_ptr<ModelOutput>> model_outputs(const ExportOptions& options,
                                                        AxisOrder axes, bool missing_textures,
                                                        std::size_t& previews) {
    std::vector<std::unique_ptr<ModelOutput>> outputs;
    const bool builtin = options.autocompile && options.builtin_writer;
    std::shared_ptr<WrittenSources> written =
        builtin ? std::make_shared<WrittenSources>() : nullptr;
    outputs.push_back(std::make_unique<SourceOutput>(options, axes, written));
    if (options.autocompile) {
        std::unique_ptr<ModelOutput> compile;
        if (builtin) {
            compile = std::make_unique<BuiltinWriter>(written, missing_textures);
        } else {
            compile = std::make_unique<OutsideCompiler>(options, missing_textures);
        }
        if (options.preview) {
            compile = std::make_unique<WithPreview>(std::move(compile), previews);
        }
        outputs.push_back(std::move(compile));
    }
    return outputs;
}

} // namespace brushcast
