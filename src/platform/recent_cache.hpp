#pragma once
// Values of recently met keys, for work that meets the same keys again soon after (the
// corners a face's polygons share, the texture of consecutive triangles). Each key has one
// slot, picked by its hash; a newer key takes the slot over. A cache only saves work: what
// it forgets is computed again.

#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <functional>

namespace brushcast {

// `Hash` gives a number whose remainder by SLOTS picks a key's slot (it is not called for a
// single slot); `Same` tells whether two keys give the same value.
template <class Key, class Value, std::size_t SLOTS, class Hash, class Same = std::equal_to<>>
class RecentCache {
public:
    static_assert(SLOTS > 0);

    class Slot {
    public:
        // The kept value when the slot holds `key`, else null.
        [[nodiscard]] const Value* find(const Key& key) const {
            return filled_ && Same{}(key_, key) ? &value_ : nullptr;
        }
        // Keeps `value` for `key` in place of what the slot held.
        const Value& keep(const Key& key, const Value& value) { return keep(key) = value; }
        // The slot now holds `key`: its value, to be filled in place.
        Value& keep(const Key& key) {
            key_ = key;
            filled_ = true;
            return value_;
        }

    private:
        Key key_{};
        Value value_{};
        bool filled_ = false;
    };

    // The one slot where `key` can be kept.
    [[nodiscard]] Slot& slot(const Key& key) {
        if constexpr (SLOTS == 1) {
            static_cast<void>(key);
            return slots_[0];
        } else {
            return slots_[static_cast<std::size_t>(Hash{}(key) % SLOTS)];
        }
    }

private:
    std::array<Slot, SLOTS> slots_{};
};

// The slot hash of records met by address: records lie in arrays, and their addresses over
// 16 put neighbours in different slots.
struct AddressHash {
    template <class Record> std::size_t operator()(const Record* record) const noexcept {
        return std::bit_cast<std::uintptr_t>(record) >> 4U;
    }
};

// The value of the last key met, for runs of one key (consecutive triangles of a texture).
template <class Key, class Value, class Same = std::equal_to<>>
using LastValue = RecentCache<Key, Value, 1, void, Same>;

} // namespace brushcast
