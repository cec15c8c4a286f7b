// Number parsing: any text either parses or fails with ParseError, and a parsed number written
// back with float_text reads back to the same value.
#include "platform/errors.hpp"
#include "platform/text.hpp"

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

namespace {

void check_round_trip(double value) {
    if (std::isnan(value)) {
        return;
    }
    const double again = brushcast::parse_double(brushcast::float_text(value));
    if (again != value || std::signbit(again) != std::signbit(value)) {
        std::abort();
    }
    (void)brushcast::fixed6(value);
    (void)brushcast::general6(value);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    try {
        check_round_trip(brushcast::parse_double(text));
    } catch (const brushcast::ParseError&) {
    }
    try {
        (void)brushcast::parse_integer(text);
    } catch (const brushcast::ParseError&) {
    }
    return 0;
}
