// Feeds arbitrary bytes to the .rmf reader as the content of a level file.
#include "formats/rmf_reader.hpp"
#include "reader_fuzz.hpp"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    brushcast::fuzz::run("level.rmf",
                         [&](const auto& input, const auto& output, const auto& settings) {
                             return std::make_unique<brushcast::RmfReader>(input, output, settings,
                                                                           std::span(data, size));
                         });
    return 0;
}
