#include "app/scene_heap.hpp"

#include "platform/memory.hpp"

#include <algorithm>
#include <cstdint>
#include <system_error>

namespace brushcast {

namespace {

// A level's scene takes about fourteen times the bytes of its Valve-220 text; the reserve
// is only address space until used, so it errs on the large side. Fitting models to the
// stock compiler adds moved and cut copies of the triangles and the body parts' tables.
constexpr std::uintmax_t SCENE_BYTES_PER_FILE_BYTE = 16;
constexpr std::uintmax_t FITTED_SCENE_BYTES_PER_FILE_BYTE = 24;
// Below this the page faults of the scene cost a few milliseconds at most.
constexpr std::uintmax_t RESERVE_FROM = std::uintmax_t{64} << 20;

} // namespace

void prepare_heap(const std::filesystem::path& input, bool fit_limits) {
    std::error_code error;
    const std::uintmax_t size = std::filesystem::file_size(input, error);
    if (error || size < RESERVE_FROM / SCENE_BYTES_PER_FILE_BYTE) {
        return;
    }
    const std::uintmax_t factor =
        fit_limits ? FITTED_SCENE_BYTES_PER_FILE_BYTE : SCENE_BYTES_PER_FILE_BYTE;
    // reserve_heap keeps to a sane maximum; this only keeps the product in range.
    const std::uintmax_t bounded = std::min<std::uintmax_t>(size, std::uintmax_t{1} << 32);
    reserve_heap(static_cast<std::size_t>(bounded * factor));
}

} // namespace brushcast
