#include "export/model_outputs.hpp"

#include "export/fit/skin_sizes.hpp"
#include "export/toolchain/builtin_compile.hpp"
#include "export/toolchain/compile.hpp"
#include "export/write/qc_writer.hpp"
#include "export/write/smd_values.hpp"
#include "export/write/smd_writer.hpp"
#include "platform/paths.hpp"
#include "preview/model_preview.hpp"

namespace brushcast {

namespace {

namespace fs = std::filesystem;

// The compiler's sources: the limits report, one .smd per body part, the .qc.
class SourceFiles final : public ModelOutput {
public:
    SourceFiles(const ExportOptions& options, AxisOrder axes) : options_(options), axes_(axes) {}

    long long write(const RawModel& model, const BodyLayout& layout,
                    const fs::path& outputdir) override {
        const bool keeps_tiles = options_.autocompile && options_.builtin_writer;
        report_stock_limits(model, layout, options_.fit_limits, keeps_tiles);
        report_skin_sizes(model, layout, keeps_tiles, outputdir, images_);
        for (const BodyPart& part : layout.parts) {
            write_smd(part.name, part.polygons, outputdir, axes_);
        }
        write_qc(model, outputdir, options_, layout.parts.size());
        return 0;
    }

private:
    const ExportOptions& options_;
    AxisOrder axes_;
    SkinImageSizes images_; // the run's textures are read once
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

// The .mdl from the built-in writer.
class BuiltinWriter final : public ModelOutput {
public:
    BuiltinWriter(AxisOrder axes, bool missing_textures)
        : axes_(axes), missing_textures_(missing_textures) {}

    long long write(const RawModel& model, const BodyLayout& layout,
                    const fs::path& outputdir) override {
        held_.smds = written_smds(layout, outputdir);
        return write_builtin_model(model, outputdir, missing_textures_, held_);
    }

private:
    // The .smd files just written, as the writer would read them back.
    [[nodiscard]] std::map<fs::path, SmdFile> written_smds(const BodyLayout& layout,
                                                           const fs::path& outputdir) const {
        std::map<fs::path, SmdFile> known;
        for (const BodyPart& part : layout.parts) {
            if (std::optional<SmdFile> values = smd_values(part.polygons, axes_)) {
                known.emplace(smd_path(part.name, outputdir).lexically_normal(),
                              std::move(*values));
            }
        }
        return known;
    }

    AxisOrder axes_;
    bool missing_textures_;
    HeldSources held_; // the skins stay for the run's next models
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

std::unique_ptr<ModelOutput> compile_output(const ExportOptions& options, AxisOrder axes,
                                            bool missing_textures) {
    if (options.builtin_writer) {
        return std::make_unique<BuiltinWriter>(axes, missing_textures);
    }
    return std::make_unique<OutsideCompiler>(options, missing_textures);
}

} // namespace

std::vector<std::unique_ptr<ModelOutput>> model_outputs(const ExportOptions& options,
                                                        AxisOrder axes, bool missing_textures,
                                                        std::size_t& previews) {
    std::vector<std::unique_ptr<ModelOutput>> outputs;
    outputs.push_back(std::make_unique<SourceFiles>(options, axes));
    if (options.autocompile) {
        std::unique_ptr<ModelOutput> compile = compile_output(options, axes, missing_textures);
        if (options.preview) {
            compile = std::make_unique<WithPreview>(std::move(compile), previews);
        }
        outputs.push_back(std::move(compile));
    }
    return outputs;
}

} // namespace brushcast
