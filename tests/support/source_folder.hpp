#pragma once
// A model's sources as files in a folder, for the tests that build models from files on disk
// (the reference models, hand-made sources): each file read once.

#include "studio/model_build.hpp"
#include "studio/source_set.hpp"

#include <filesystem>
#include <map>
#include <string>

namespace brushcast::test {

// "{folder}/{name}" for each name the script gives, as the compiler running in `folder`
// reads it.
class SourceFolder final : public SourceSet {
public:
    explicit SourceFolder(std::filesystem::path folder) : folder_(std::move(folder)) {}

    [[nodiscard]] const SmdFile& smd(const std::string& name) override;
    [[nodiscard]] const SkinImage& skin(const std::string& name) override;
    [[nodiscard]] std::string describe(const std::string& name) const override;

private:
    std::filesystem::path folder_;
    std::map<std::string, SmdFile> smds_;
    std::map<std::string, SkinImage> skins_;
};

// The model of the script file `qc_file`, its sources in its folder.
[[nodiscard]] StudioModel build_model_from_files(const std::filesystem::path& qc_file,
                                                 TileRule tiles);

} // namespace brushcast::test
