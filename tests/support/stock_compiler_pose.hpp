#pragma once
// The bone, the stored frame and the sequence box that the stock GoldSrc model compiler writes
// for a model of one bone with a sequence of one frame, computed from the .qc and its .smd
// files with the compiler's precision: float32 for every + - * / in the order the format
// gives, sines and cosines taken in double on a float32 angle and rounded to float32. Shares
// nothing with the converter's writer, so that the writer's bits are checked, not repeated.

#include <array>
#include <cstdint>
#include <filesystem>

namespace brushcast::test {

struct StockPose {
    std::array<float, 6> value{};        // the bone's rest value per channel (x y z xr yr zr)
    std::array<float, 6> scale{};        // one stored step per channel
    std::array<std::int16_t, 6> steps{}; // the frame, in steps from the rest value
    std::array<float, 3> bbmin{};        // the sequence box
    std::array<float, 3> bbmax{};
};

// Reads "$scale", "$origin X Y Z [R]", "$body" and "$sequence" of the .qc, the .smd files
// beside it, and computes the pose. Throws std::runtime_error for a file it cannot read or a
// model it does not cover (more than one bone, a body with a turned skeleton).
[[nodiscard]] StockPose stock_pose(const std::filesystem::path& qc);

} // namespace brushcast::test
