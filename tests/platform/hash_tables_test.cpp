#include "platform/open_table.hpp"
#include "platform/recent_cache.hpp"

#include <cstdint>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace brushcast {
namespace {

struct SpreadHash {
    std::uint64_t operator()(std::uint64_t key) const noexcept { return mix(key); }
};

// Every key in one run of slots, with the same check bits: only the key comparison tells
// keys apart, and probes wrap around the end of the table.
struct CollidingHash {
    std::uint64_t operator()(std::uint64_t /*key*/) const noexcept { return 63; }
};

template <class Hash> void expect_numbers_in_order_of_first_use() {
    OpenTable<std::uint64_t, Hash, std::uint64_t> table;
    constexpr std::uint64_t KEYS = 1000; // grows many times from its first 64 slots
    for (std::uint64_t round = 0; round < 2; ++round) {
        for (std::uint64_t key = 0; key < KEYS; ++key) {
            const auto [number, added] = table.find_or_add(key * 7919, key + 1);
            ASSERT_EQ(number, key);
            ASSERT_EQ(added, round == 0);
        }
    }
    ASSERT_EQ(table.size(), KEYS);
    for (std::uint64_t key = 0; key < KEYS; ++key) {
        const std::uint64_t* value = table.find(key * 7919);
        ASSERT_NE(value, nullptr);
        EXPECT_EQ(*value, key + 1); // the value of the first add stays
        EXPECT_EQ(table.key(static_cast<std::uint32_t>(key)), key * 7919);
        EXPECT_EQ(table.find(key * 7919 + 1), nullptr);
    }
}

TEST(OpenTable, NumbersKeysInOrderOfFirstUseThroughGrowth) {
    expect_numbers_in_order_of_first_use<SpreadHash>();
}

TEST(OpenTable, TellsCollidingKeysApart) {
    expect_numbers_in_order_of_first_use<CollidingHash>();
}

TEST(OpenTable, ClearedTableNumbersFromZeroAgain) {
    OpenTable<std::string, TextHash> table(4);
    EXPECT_EQ(table.find_or_add("wall").number, 0U);
    EXPECT_EQ(table.find_or_add("floor").number, 1U);
    table.clear(2);
    EXPECT_EQ(table.size(), 0U);
    EXPECT_EQ(table.find(std::string("wall")), nullptr);
    EXPECT_EQ(table.find_or_add("floor").number, 0U);
    EXPECT_EQ(table.find_or_add("wall").number, 1U);
}

TEST(OpenTable, ValuesChangeInPlace) {
    OpenTable<std::uint64_t, SpreadHash, std::vector<int>> lists;
    for (int i = 0; i < 200; ++i) {
        lists.value(lists.find_or_add(static_cast<std::uint64_t>(i % 3)).number).push_back(i);
    }
    ASSERT_EQ(lists.size(), 3U);
    const std::vector<int>* second = lists.find(1);
    ASSERT_NE(second, nullptr);
    ASSERT_EQ(second->size(), 67U);
    EXPECT_EQ(second->front(), 1);
    EXPECT_EQ(second->back(), 199);
}

struct SlotOfKey {
    std::size_t operator()(int key) const noexcept { return static_cast<std::size_t>(key); }
};

TEST(RecentCache, KeepsOneKeyPerSlot) {
    RecentCache<int, std::string, 4, SlotOfKey> cache;
    EXPECT_EQ(cache.slot(1).find(1), nullptr);
    EXPECT_EQ(cache.slot(0).find(0), nullptr); // an empty slot holds no key, not even 0
    EXPECT_EQ(cache.slot(1).keep(1, "one"), "one");
    cache.slot(2).keep(2, "two");
    ASSERT_NE(cache.slot(1).find(1), nullptr);
    EXPECT_EQ(*cache.slot(1).find(1), "one");
    cache.slot(5).keep(5, "five"); // the slot of 1
    EXPECT_EQ(cache.slot(1).find(1), nullptr);
    ASSERT_NE(cache.slot(5).find(5), nullptr);
    EXPECT_EQ(*cache.slot(5).find(5), "five");
    EXPECT_EQ(*cache.slot(2).find(2), "two");
}

// Keys that give the same value by the caller's rule hit each other's entry.
struct SameNumber {
    bool operator()(double a, double b) const noexcept { return a == b; }
};

TEST(RecentCache, LastValueComparesByTheCallersRule) {
    LastValue<double, int, SameNumber> last;
    last.slot(0.0).keep(0.0, 7);
    ASSERT_NE(last.slot(-0.0).find(-0.0), nullptr);
    EXPECT_EQ(*last.slot(-0.0).find(-0.0), 7);
    last.slot(1.0).keep(1.0, 8);
    EXPECT_EQ(last.slot(0.0).find(0.0), nullptr);
}

} // namespace
} // namespace brushcast
