// Feeds arbitrary bytes to the BMP size reader and the 8-bit decoder; an image the decoder
// accepts must survive the writer and decode back to itself.
#include "platform/errors.hpp"
#include "textures/bmp.hpp"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    try {
        const auto info = brushcast::bmp_size_from_header(std::span(data, size), "fuzz.bmp");
        if (info.width <= 0 || info.height <= 0) {
            std::abort();
        }
    } catch (const brushcast::Error&) {
        // Refused input: the expected outcome for most byte strings.
    }
    if (const auto image = brushcast::decode_bmp8(std::span(data, size))) {
        if (brushcast::decode_bmp8(brushcast::encode_bmp8(*image)) != image) {
            std::abort();
        }
    }
    return 0;
}
