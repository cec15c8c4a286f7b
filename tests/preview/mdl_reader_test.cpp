// The .mdl reader against damage: every cut and every overwritten field either reads or is
// refused with a ParseError, never a read outside the file.

#include "preview/mdl_reader.hpp"
#include "preview/model_picture.hpp"
#include "preview/preview_test_support.hpp"
#include "support/studio_model_check.hpp"

#include <gtest/gtest.h>

namespace brushcast {
namespace {

using test::TempDir;

test::Bytes converted_cube(const TempDir& dir) {
    const auto converted = test::convert_with_previews(
        dir.path(), test::world_level(test::box_brush_text({0, 0, 0}, {64, 64, 64}, {"ORANGE"})),
        {{"ORANGE", test::solid_image(16, 7, {200, 120, 40})}}, {});
    EXPECT_EQ(converted.run.status, 0) << converted.run.out;
    return test::read_bytes<test::Bytes>(converted.out / "level.mdl");
}

// Read and, when readable, drawn small; only ParseError may come out.
void read_and_draw(std::span<const std::uint8_t> bytes) {
    try {
        (void)draw_model_picture(read_mdl_file(bytes), 32);
    } catch (const ParseError&) {
    }
}

TEST(MdlReader, EveryCutIsRefused) {
    const TempDir dir;
    const test::Bytes model = converted_cube(dir);
    ASSERT_FALSE(model.empty());
    EXPECT_NO_THROW((void)draw_model_picture(read_mdl_file(model), 32));
    for (std::size_t length = 0; length < model.size(); ++length) {
        EXPECT_THROW((void)read_mdl_file(std::span(model).first(length)), ParseError) << length;
    }
}

TEST(MdlReader, OverwrittenFieldsAreReadOrRefused) {
    const TempDir dir;
    const test::Bytes model = converted_cube(dir);
    ASSERT_FALSE(model.empty());
    const std::size_t pixels = test::decode_studio_model(model).header.texturedataindex;
    for (std::size_t at = 0; at + 4 <= pixels; at += 2) {
        for (const std::uint32_t value :
             {0xFFFFFFFFU, 0x7FFFFFFFU, 0x80000000U, 0x00008000U, 0x00100000U, 3U, 0U}) {
            test::Bytes damaged = model;
            for (std::size_t i = 0; i < 4; ++i) {
                damaged[at + i] = static_cast<std::uint8_t>(value >> (8 * i));
            }
            read_and_draw(damaged);
        }
    }
}

} // namespace
} // namespace brushcast
