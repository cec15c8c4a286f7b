// Feeds arbitrary bytes to the .jmf reader as the content of a level file.
#include "formats/jmf_reader.hpp"
#include "reader_fuzz.hpp"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <utility>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    brushcast::fuzz::run("level.jmf", [&](const auto& input, const auto& output, auto textures) {
        return std::make_unique<brushcast::JmfReader>(input, output, std::move(textures),
                                                      std::span(data, size));
    });
    return 0;
}
