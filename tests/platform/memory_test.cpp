/*
 * Checks that reserve_heap and advise_huge_pages change nothing about what allocations store. It
 * calls reserve_heap twice, frees every other block, and also passes advise_huge_pages a null,
 * zero-length range; afterwards every stored value must read back intact.
 */
#include "platform/memory.hpp"

#include <cstdint>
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
    // Lengths cycle from 0 to 63, so blocks of many sizes are mixed, and each block is filled with
    // its own index.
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

TEST(ReserveHeap, AdvisedTablesHoldWhatIsWritten) {
    std::vector<std::uint64_t> table;
    table.reserve(std::size_t{1} << 20);
    advise_huge_pages(table.data(), table.capacity() * sizeof(std::uint64_t));
    advise_huge_pages(nullptr, 0);
    for (std::uint64_t i = 0; i < (std::uint64_t{1} << 20); ++i) {
        // The earlier reserve keeps the buffer in place, so each push_back writes into the advised
        // range without reallocating.
        table.push_back(i * 2654435761U);
    }
    for (std::size_t i = 0; i < table.size(); i += 4099) {
        ASSERT_EQ(table[i], i * 2654435761U);
    }
}

} // namespace
} // namespace brushcast
