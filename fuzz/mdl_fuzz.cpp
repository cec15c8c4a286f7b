// Feeds arbitrary bytes to the .mdl reader of the previews, and draws what it accepts on a
// small picture: a damaged model is refused with a ParseError, never read outside its bytes.
#include "platform/errors.hpp"
#include "preview/mdl_reader.hpp"
#include "preview/model_picture.hpp"

#include <cstddef>
#include <cstdint>
#include <span>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    try {
        (void)brushcast::draw_model_picture(brushcast::read_mdl_file(std::span(data, size)), 64);
    } catch (const brushcast::ParseError&) {
        // Refused input: the expected outcome for most byte strings.
    }
    return 0;
}
