#include "platform/memory.hpp"

#include <gtest/gtest.h>
#include <memory>
#include <vector>

namespace brushcast {
namespace {

// The reserve changes where allocations come from, never what they hold.
TEST(ReserveHeap, AllocationsKeepWorkingAfterwards) {
    reserve_heap(std::size_t{64} << 20);
    reserve_heap(std::size_t{64} << 20);
    std::vector<std::unique_ptr<std::vector<int>>> blocks;
    for (int i = 0; i < 20000; ++i) {
        blocks.push_back(std::make_unique<std::vector<int>>(static_cast<std::size_t>(i % 64), i));
    }
    for (int i = 0; i < 20000; i += 2) {
        blocks[static_cast<std::size_t>(i)].reset();
    }
    for (int i = 1; i < 20000; i += 2) {
        for (const int value : *blocks[static_cast<std::size_t>(i)]) {
            ASSERT_EQ(value, i);
        }
    }
}

} // namespace
} // namespace brushcast
