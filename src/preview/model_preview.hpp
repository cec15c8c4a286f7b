#pragma once
// The picture of a studio model beside it: "{model}.png", drawn from the .mdl file itself,
// so that it shows what the compiler wrote.

#include <filesystem>

namespace brushcast {

// "crate.png" for "crate.mdl", in the same folder.
[[nodiscard]] std::filesystem::path preview_path(const std::filesystem::path& model);

// Draws the model's picture and writes it beside the model. Returns whether it was
// written; a model that cannot be read or drawn, or a picture that cannot be written, gets
// a WARNING that names the model and what is wrong, and no picture. Never throws for a
// model: a preview does not decide how a run ends.
bool write_model_preview(const std::filesystem::path& model);

} // namespace brushcast
