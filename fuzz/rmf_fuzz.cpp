// Feeds arbitrary bytes to the .rmf reader as the content of a level file.
#include "formats/rmf_reader.hpp"
#include "reader_fuzz.hpp"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <utility>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    brushcast::fuzz::run("level.rmf", [&](const auto& input, const auto& output, auto textures) {
        return std::make_unique<brushcast::RmfReader>(input, output, std::move(textures),
                                                      std::span(data, size));
    });
    return 0;
}
