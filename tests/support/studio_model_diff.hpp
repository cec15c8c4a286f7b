#pragma once
// Where two studio model files first differ, named as the test-side reader decodes them: a
// byte-for-byte test then says which field went wrong, not only that the sizes differ.

#include <cstdint>
#include <span>
#include <string>

namespace brushcast::test {

// "" when the files are equal; else their sizes and the first differing byte, named by its
// block, record and field (the header's and the fixed records' fields by their studio.h
// names) as `expected` decodes, with both values of that field's bytes.
[[nodiscard]] std::string first_difference(std::span<const std::uint8_t> actual,
                                           std::span<const std::uint8_t> expected);

} // namespace brushcast::test
