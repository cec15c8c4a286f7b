#include "preview/mdl_reader.hpp"

#include <gtest/gtest.h>

namespace brushcast {
namespace {

TEST(MdlReader, RefusesTooShortFile) {
    const std::vector<std::uint8_t> bytes(10, 0);
    EXPECT_THROW((void)read_mdl_file(bytes), ParseError);
}

} // namespace
} // namespace brushcast
