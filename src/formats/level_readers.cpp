/*
 * Maps a level file's extension to the reader for its format and builds that reader, which reads
 * the whole file before make_reader returns.
 */
#include "formats/level_readers.hpp"

#include "formats/jmf_reader.hpp"
#include "formats/map_reader.hpp"
#include "formats/obj_reader.hpp"
#include "formats/rmf_reader.hpp"

namespace brushcast {

// Extensions match exactly, case included, so ".MAP" gives nullptr unless the caller lowers it.
// Each branch builds its own LevelTextures from the same arguments, and any error the reader's
// constructor raises leaves through here.
std::unique_ptr<BaseReader> make_reader(const std::string& extension,
                                        const std::filesystem::path& input,
                                        const std::filesystem::path& outputdir,
                                        const TextureSearch& search, ImageWrites writes) {
    if (extension == ".obj") {
        return std::make_unique<ObjReader>(input, outputdir,
                                           make_level_textures(input, outputdir, search, writes));
    }
    if (extension == ".rmf") {
        return std::make_unique<RmfReader>(input, outputdir,
                                           make_level_textures(input, outputdir, search, writes));
    }
    if (extension == ".jmf") {
        return std::make_unique<JmfReader>(input, outputdir,
                                           make_level_textures(input, outputdir, search, writes));
    }
    if (extension == ".map") {
        return std::make_unique<MapReader>(input, outputdir,
                                           make_level_textures(input, outputdir, search, writes));
    }
    return nullptr;
}

} // namespace brushcast
