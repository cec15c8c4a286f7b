#pragma once
// Keys numbered in the order they are first met, each with a value, in an open-addressed
// table that stays at most half full. A slot holds only the key's number and a part of its
// hash; the keys and values lie apart in the order of their numbers. So a lookup touches
// little memory, a table allocates rarely as it grows, and the numbers (dense, from 0) can
// index the caller's own arrays.

#include "platform/hash_mix.hpp"

#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <stdexcept>
#include <string_view>
#include <utility>
#include <vector>

namespace brushcast {

// The hash of a text key.
struct TextHash {
    using is_transparent = void;
    std::uint64_t operator()(std::string_view text) const noexcept {
        return mix(std::hash<std::string_view>{}(text));
    }
};

// The value of a table that only numbers its keys.
struct NoValue {};

// `Hash` gives a 64-bit hash whose low bits pick the slot and whose high 32 bits are kept in
// it; keys compare with ==.
template <class Key, class Hash, class Value = NoValue> class OpenTable {
public:
    using Number = std::uint32_t;

    struct Found {
        Number number;
        bool added;
    };

    // Room for about `expected` keys before the table first grows.
    explicit OpenTable(std::size_t expected = 0) { clear(expected); }

    // Empties the table, keeping its memory, with room for about `expected` keys.
    void clear(std::size_t expected) {
        entries_.clear();
        entries_.reserve(expected);
        rehash(std::bit_ceil(std::max<std::size_t>(2 * expected, MIN_SLOTS)));
    }

    // The key's number; a new key is added, with `fresh` as its value, under the next one.
    Found find_or_add(const Key& key, Value fresh = {}) { return add<Key>(key, std::move(fresh)); }
    // The key's value, or null when the table has no such key.
    [[nodiscard]] const Value* find(const Key& key) const { return look_up<Key>(key); }

    // With a hash marked transparent, a key may be looked up as another type that hashes and
    // compares alike (a text key as a string_view), made a Key only when it is added.
    template <class Lookup>
    requires requires { typename Hash::is_transparent; }
    Found find_or_add(const Lookup& key, Value fresh = {}) {
        return add<Lookup>(key, std::move(fresh));
    }
    template <class Lookup>
    requires requires { typename Hash::is_transparent; }
    [[nodiscard]] const Value* find(const Lookup& key) const { return look_up<Lookup>(key); }

    [[nodiscard]] const Key& key(Number number) const { return entries_[number].key; }
    [[nodiscard]] Value& value(Number number) { return entries_[number].value; }
    [[nodiscard]] const Value& value(Number number) const { return entries_[number].value; }
    [[nodiscard]] std::size_t size() const noexcept { return entries_.size(); }

private:
    static constexpr std::size_t MIN_SLOTS = 64;

    template <class Lookup> Found add(const Lookup& key, Value fresh) {
        if (2 * (entries_.size() + 1) > slots_.size()) {
            rehash(2 * slots_.size());
        }
        const std::uint64_t hash = Hash{}(key);
        const auto check = static_cast<Number>(hash >> 32U);
        for (std::size_t at = hash & mask_;; at = (at + 1) & mask_) {
            Slot& slot = slots_[at];
            if (slot.id == 0) {
                entries_.push_back({Key(key), std::move(fresh)});
                slot = {static_cast<Number>(entries_.size()), check};
                return {slot.id - 1, true};
            }
            if (slot.check == check && entries_[slot.id - 1].key == key) {
                return {slot.id - 1, false};
            }
        }
    }

    template <class Lookup> const Value* look_up(const Lookup& key) const {
        const std::uint64_t hash = Hash{}(key);
        const auto check = static_cast<Number>(hash >> 32U);
        for (std::size_t at = hash & mask_;; at = (at + 1) & mask_) {
            const Slot& slot = slots_[at];
            if (slot.id == 0) {
                return nullptr;
            }
            if (slot.check == check && entries_[slot.id - 1].key == key) {
                return &entries_[slot.id - 1].value;
            }
        }
    }
    struct Slot {
        Number id = 0; // 0: empty, else the key's number + 1
        Number check = 0;
    };
    struct Entry {
        Key key;
        [[no_unique_address]] Value value;
    };

    void rehash(std::size_t size) {
        // Numbers and their "+ 1" stay within 32 bits.
        if (size / 2 > std::size_t{UINT32_MAX}) {
            throw std::length_error("too many keys for one table");
        }
        slots_.assign(size, Slot{});
        mask_ = size - 1;
        for (std::size_t i = 0; i < entries_.size(); ++i) {
            const std::uint64_t hash = Hash{}(entries_[i].key);
            std::size_t at = hash & mask_;
            while (slots_[at].id != 0) {
                at = (at + 1) & mask_;
            }
            slots_[at] = {static_cast<Number>(i + 1), static_cast<Number>(hash >> 32U)};
        }
    }

    std::vector<Entry> entries_;
    std::vector<Slot> slots_;
    std::size_t mask_ = 0;
};

} // namespace brushcast
