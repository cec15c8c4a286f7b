// Feeds arbitrary text to the .obj reader as the content of a level file.
#include "formats/obj_reader.hpp"
#include "reader_fuzz.hpp"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string_view>
#include <utility>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    brushcast::fuzz::run("level.obj", [&](const auto& input, const auto& output, auto textures) {
        return std::make_unique<brushcast::ObjReader>(input, output, std::move(textures), text);
    });
    return 0;
}
