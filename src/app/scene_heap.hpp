#pragma once
// The process heap, readied for the scene of a large level before it is read: one reserve
// instead of thousands of small growths (see reserve_heap).

#include <filesystem>

namespace brushcast {

// Reserves room for the scene of the input (more when models are fitted to the stock
// compiler's limits); small inputs are left alone.
void prepare_heap(const std::filesystem::path& input, bool fit_limits);

} // namespace brushcast
