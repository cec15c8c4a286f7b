// Feeds arbitrary bytes to the WAD3 decoder; every texture it accepts must survive the
// BMP writer and read back with its own size.
#include "platform/errors.hpp"
#include "textures/bmp.hpp"
#include "textures/wad3_reader.hpp"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    try {
        const brushcast::Wad3Reader reader("fuzz.wad", std::span(data, size));
        for (const auto& [key, entry] : reader.textures()) {
            if (!reader.contains(entry.name)) {
                std::abort();
            }
            const brushcast::IndexedImage& image = reader.image(key);
            const auto bmp = brushcast::encode_bmp8(image);
            if (image.width > 0 && image.height > 0) {
                const auto info = brushcast::bmp_size_from_header(bmp, "fuzz.bmp");
                if (info.width != image.width || info.height != image.height) {
                    std::abort();
                }
            }
        }
    } catch (const brushcast::Error&) {
        // Refused input: the expected outcome for most byte strings.
    }
    return 0;
}
