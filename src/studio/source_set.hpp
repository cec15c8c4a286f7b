#pragma once
// Where a studio model's triangle files (.smd) and skins (.bmp) come from: the model is built
// from values, and whoever holds the sources (files in a folder, or what the export step has
// just written) hands them out by the names the compile script gives them.

#include "platform/errors.hpp"
#include "studio/skin_reader.hpp"
#include "studio/smd_reader.hpp"

#include <string>

namespace brushcast {

// A source that the set cannot hand out: missing, or a file that cannot be read.
class SourceError : public Error {
public:
    using Error::Error;
    [[nodiscard]] std::string_view kind() const noexcept override { return "SourceError"; }
};

class SourceSet {
public:
    SourceSet() = default;
    SourceSet(const SourceSet&) = delete;
    SourceSet& operator=(const SourceSet&) = delete;
    virtual ~SourceSet() = default;

    // `name` is the source as the compiler names it: "{folder}/{file}" with the folder of
    // "$cd" (or "$cdtexture"), or the file alone when the script gives no folder. A value
    // handed out stays valid while the set lives. ParseError for a source the compiler's rules
    // cannot read, SourceError for one the set cannot hand out.
    [[nodiscard]] virtual const SmdFile& smd(const std::string& name) = 0;
    [[nodiscard]] virtual const SkinImage& skin(const std::string& name) = 0;

    // The source as messages name it (a file's path, say).
    [[nodiscard]] virtual std::string describe(const std::string& name) const { return name; }
};

// The name the compiler forms from a folder of the script and a file name.
[[nodiscard]] inline std::string source_name(const std::string& folder, const std::string& file) {
    return folder.empty() ? file : folder + "/" + file;
}

} // namespace brushcast
