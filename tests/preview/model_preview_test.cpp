// Pictures of converted models, read back: colours, light, outline, masked and repeated
// skins, turned models, damaged files and the SDK compiler's reference models.

#include "preview/preview_test_support.hpp"
#include "support/studio_model_check.hpp"

#include <cmath>
#include <gtest/gtest.h>

namespace brushcast {
namespace {

using test::convert_with_previews;
using test::RgbaImage;
using test::TempDir;
namespace fs = std::filesystem;

// The reference models live in the shared fixtures folder; the last test skips when that folder is
// absent.
const fs::path REFERENCES = fs::path(BRUSHCAST_SHARED_FIXTURES) / "studiomdl";

// Width and height of the preview picture in pixels; projected_outline fits the model into it with
// a 16-pixel margin.
constexpr int SIZE = 512;

bool contains(const std::string& text, std::string_view part) {
    return text.find(part) != std::string::npos;
}

// The 2-D convex hull of points, counter-clockwise (y up).
std::vector<std::array<double, 2>> convex_hull(std::vector<std::array<double, 2>> points) {
    // Sorting by x, then y, lets the lower hull be built left to right and the upper hull right to
    // left.
    std::sort(points.begin(), points.end());
    const auto cross = [](const auto& o, const auto& a, const auto& b) {
        return (a[0] - o[0]) * (b[1] - o[1]) - (a[1] - o[1]) * (b[0] - o[0]);
    };
    // Room for both passes; k is the current length of the hull.
    std::vector<std::array<double, 2>> hull(2 * points.size());
    std::size_t k = 0;
    for (std::size_t i = 0; i < points.size(); ++i) {
        // A cross product at or below zero means no left turn, so the last point is dropped;
        // collinear points go as well.
        while (k >= 2 && cross(hull[k - 2], hull[k - 1], points[i]) <= 0) {
            --k;
        }
        hull[k++] = points[i];
    }
    // t is the length when the upper pass starts, so the upper pass never removes points of the
    // lower hull.
    for (std::size_t i = points.size() - 1, t = k + 1; i > 0; --i) {
        while (k >= t && cross(hull[k - 2], hull[k - 1], points[i - 1]) <= 0) {
            --k;
        }
        hull[k++] = points[i - 1];
    }
    // The last point added repeats the first, so it is cut off.
    hull.resize(k - 1);
    return hull;
}

// The signed distance of a point inside a convex polygon (counter-clockwise) to its nearest
// edge: positive inside.
double inside_by(const std::vector<std::array<double, 2>>& hull, double x, double y) {
    // Starts far above any distance, so the minimum over the edges decides the result.
    double nearest = 1e9;
    for (std::size_t i = 0; i < hull.size(); ++i) {
        const auto& a = hull[i];
        const auto& b = hull[(i + 1) % hull.size()];
        const double length = std::hypot(b[0] - a[0], b[1] - a[1]);
        // Cross product of the edge with the vector from a to the point, divided by the edge's
        // length: the perpendicular distance, positive left of a counter-clockwise edge. Example:
        // edge (0,0)→(10,0) and point (5,3) give (10·3 − 0·5)/10 = 3.
        nearest =
            std::min(nearest, ((b[0] - a[0]) * (y - a[1]) - (b[1] - a[1]) * (x - a[0])) / length);
    }
    return nearest;
}

// The corners of the box lo..hi as the picture shows them: seen from the model's front right
// (front +x, right -y) and 30 degrees above, fitted into the picture with 16 pixels to spare,
// in picture pixels with y up.
std::vector<std::array<double, 2>> projected_outline(const std::array<double, 3>& lo,
                                                     const std::array<double, 3>& hi) {
    // An azimuth of −45 degrees puts the view direction between +x and −y.
    const double a = -45.0 * std::acos(-1.0) / 180.0;
    const double e = 30.0 * std::acos(-1.0) / 180.0;
    // The screen's right axis is horizontal: with a = −45°, right is (0.707, 0.707, 0).
    const std::array<double, 3> right{-std::sin(a), std::cos(a), 0.0};
    // The up axis is tilted by the 30° elevation; with a = −45° it is (−0.354, 0.354, 0.866),
    // perpendicular to right.
    const std::array<double, 3> up{-std::sin(e) * std::cos(a), -std::sin(e) * std::sin(a),
                                   std::cos(e)};
    std::vector<std::array<double, 2>> points;
    for (int corner = 0; corner < 8; ++corner) {
        // Bits 0, 1 and 2 of corner choose hi or lo on x, y and z, covering all 8 corners.
        const std::array<double, 3> p{(corner & 1) ? hi[0] : lo[0], (corner & 2) ? hi[1] : lo[1],
                                      (corner & 4) ? hi[2] : lo[2]};
        // Projects onto right and up; right has no z part, so height moves a point only
        // vertically.
        points.push_back(
            {right[0] * p[0] + right[1] * p[1], up[0] * p[0] + up[1] * p[1] + up[2] * p[2]});
    }
    double x0 = 1e9, x1 = -1e9, y0 = 1e9, y1 = -1e9;
    for (const auto& p : points) {
        x0 = std::min(x0, p[0]);
        x1 = std::max(x1, p[0]);
        y0 = std::min(y0, p[1]);
        y1 = std::max(y1, p[1]);
    }
    // The larger extent fills SIZE − 32 = 480 pixels, leaving 16 on each side; the other axis gets
    // a wider margin.
    const double scale = (SIZE - 32) / std::max(x1 - x0, y1 - y0);
    for (auto& p : points) {
        // Centres the projected box on the picture's middle, (256, 256).
        p = {SIZE / 2.0 + (p[0] - (x0 + x1) / 2) * scale,
             SIZE / 2.0 + (p[1] - (y0 + y1) / 2) * scale};
    }
    return convex_hull(points);
}

TEST(ModelPreview, OneColourCubeIsLitInItsColourInsideItsOutline) {
    const TempDir dir;
    const std::array<std::uint8_t, 3> orange{200, 120, 40};
    const auto converted = convert_with_previews(
        dir.path(), test::world_level(test::box_brush_text({0, 0, 0}, {64, 64, 64}, {"ORANGE"})),
        {{"ORANGE", test::solid_image(16, 7, orange)}}, {}, "preview = yes\n");
    ASSERT_EQ(converted.run.status, 0) << converted.run.out << converted.run.err;
    // The run summary must count one compiled model and one preview.
    EXPECT_TRUE(contains(converted.run.out, " 1 compiled, 0 not compiled, 1 previews, "))
        << converted.run.out;
    const RgbaImage image = test::read_png(converted.out / "level.png");
    ASSERT_EQ(image.width, SIZE);
    ASSERT_EQ(image.height, SIZE);

    const auto outline = projected_outline({0, 0, 0}, {64, 64, 64});
    std::map<int, int> levels; // brightness in hundredths of the colour → pixels
    for (int y = 0; y < SIZE; ++y) {
        for (int x = 0; x < SIZE; ++x) {
            // Samples pixel centres, with y flipped: the outline has y up, while image rows run
            // down.
            const double inside = inside_by(outline, x + 0.5, SIZE - (y + 0.5));
            const std::uint8_t* p = image.at(x, y);
            // Pixels within one pixel of the outline are not checked for coverage, since the drawn
            // edge may fall to either side there.
            if (inside < -1.0 || inside > 1.0) {
                ASSERT_EQ(p[3] != 0, inside > 0) << "at " << x << ", " << y;
            }
            if (p[3] == 0) {
                continue;
            }
            // Drawn pixels must be fully opaque, with no partial alpha.
            ASSERT_EQ(p[3], 255);
            // The texture's colour, darker or brighter as a whole.
            const double k = p[0] / 200.0;
            // Green and blue must scale by the same factor as red. Blue gets a wider tolerance
            // because one step on its base of 40 is 0.025 of it, against 0.008 for green's 120.
            ASSERT_NEAR(p[1] / 120.0, k, 0.02) << "at " << x << ", " << y;
            ASSERT_NEAR(p[2] / 40.0, k, 0.04) << "at " << x << ", " << y;
            // Counts pixels by brightness in hundredths, so each evenly lit face fills one bucket
            // or its neighbours.
            ++levels[static_cast<int>(std::lround(k * 100))];
        }
    }
    // Three faces show, each evenly lit: the top, which faces the light, brightest.
    std::vector<std::pair<int, int>> faces(levels.begin(), levels.end());
    // Largest buckets first.
    std::sort(faces.begin(), faces.end(), [](auto a, auto b) { return a.second > b.second; });
    ASSERT_GE(faces.size(), 3U);
    // Each face is sampled at a point set by the drawn bounds. The top face is sampled near the
    // top centre; the side faces two thirds down, halfway between the centre and each edge.
    const auto [left, top, right, bottom] = test::drawn_bounds(image);
    const auto brightness = [&image](int x, int y) { return image.at(x, y)[0]; };
    const int centre = (left + right) / 2;
    const int top_face = brightness(centre, top + (bottom - top) / 6);
    const int left_face = brightness(left + (centre - left) / 2, top + (bottom - top) * 2 / 3);
    const int right_face = brightness(centre + (right - centre) / 2, top + (bottom - top) * 2 / 3);
    EXPECT_GT(top_face, right_face);
    EXPECT_GT(right_face, left_face);
    EXPECT_GT(left_face, 0);
}

// A texture name, and whether its last palette colour should come out as holes.
struct MaskCase {
    std::string texture;
    bool see_through;
};

TEST(ModelPreview, MaskedSkinLeavesItsLastColourTransparent) {
    // Left half the last palette entry (blue), right half red.
    IndexedImage fence = test::solid_image(16, 1, {255, 0, 0});
    // The last entry, 255, is blue; the other half uses index 1, which is red.
    fence.palette[255] = {0, 0, 255};
    for (std::size_t i = 0; i < fence.pixels.size(); ++i) {
        // In each 16-pixel row, columns 0 to 7 take index 255 and columns 8 to 15 take index 1.
        fence.pixels[i] = i % 16 < 8 ? 255 : 1;
    }
    // Only the name with the leading brace should become see-through; the same pixels under a
    // plain name must draw blue.
    for (const MaskCase& c : {MaskCase{"{FENCE", true}, MaskCase{"FENCE", false}}) {
        SCOPED_TRACE(c.texture);
        const TempDir dir;
        const auto converted = convert_with_previews(
            dir.path(),
            test::world_level(test::box_brush_text({0, 0, 0}, {64, 64, 64}, {c.texture})),
            {{c.texture, fence}}, {"--preview"});
        ASSERT_EQ(converted.run.status, 0) << converted.run.out << converted.run.err;
        const RgbaImage image = test::read_png(converted.out / "level.png");
        const auto [left, top, right, bottom] = test::drawn_bounds(image);
        int blue = 0;
        int red = 0;
        int holes = 0;
        for (int y = top; y <= bottom; ++y) {
            for (int x = left; x <= right; ++x) {
                const std::uint8_t* p = image.at(x, y);
                holes += p[3] == 0 ? 1 : 0;
                // Colour is judged by whichever of red and blue is stronger, so shading does not
                // change the counts.
                blue += p[3] != 0 && p[2] > p[0] ? 1 : 0;
                red += p[3] != 0 && p[0] > p[2] ? 1 : 0;
            }
        }
        EXPECT_GT(red, 10000);
        EXPECT_EQ(blue == 0, c.see_through) << blue;
        // A cube's outline is convex: what is missing inside its bounds is the see-through
        // half of every face.
        EXPECT_GT(holes, c.see_through ? red / 2 : 0);
    }
}

TEST(ModelPreview, RepeatedSkinRepeatsAcrossTheFace) {
    // Stripes: 8 columns red, 8 green; the texture repeats four times across 64 units.
    IndexedImage stripes = test::solid_image(16, 1, {255, 0, 0});
    // Index 2 is green; index 1 is red, as in the fence test.
    stripes.palette[2] = {0, 255, 0};
    for (std::size_t i = 0; i < stripes.pixels.size(); ++i) {
        // Each 16-pixel row is 8 red columns, then 8 green.
        stripes.pixels[i] = i % 16 < 8 ? 1 : 2;
    }
    const TempDir dir;
    const auto converted = convert_with_previews(
        dir.path(), test::world_level(test::box_brush_text({0, 0, 0}, {64, 64, 8}, {"STRIPES"})),
        {{"STRIPES", stripes}}, {"--preview"});
    ASSERT_EQ(converted.run.status, 0) << converted.run.out << converted.run.err;
    const RgbaImage image = test::read_png(converted.out / "level.png");
    const auto [left, top, right, bottom] = test::drawn_bounds(image);
    // Across the middle of the top face: eight stripes, so at least seven changes of colour.
    const int y = (top + bottom) / 2 - 10;
    int changes = 0;
    int last = -1;
    for (int x = left; x <= right; ++x) {
        const std::uint8_t* p = image.at(x, y);
        if (p[3] == 0) {
            continue;
        }
        // Red or green is decided by the stronger channel, so shading leaves the choice unchanged.
        const int colour = p[0] > p[1] ? 0 : 1;
        // Transparent pixels are skipped without resetting last, so a gap does not count as a
        // change.
        changes += last >= 0 && colour != last ? 1 : 0;
        last = colour;
    }
    EXPECT_GE(changes, 7);
}

// Which pixels are drawn, optionally mirrored left to right.
std::vector<bool> coverage(const RgbaImage& image, bool mirrored) {
    std::vector<bool> drawn;
    for (int y = 0; y < image.height; ++y) {
        for (int x = 0; x < image.width; ++x) {
            // Mirroring reads column width − 1 − x, so the result compares as if flipped left to
            // right.
            drawn.push_back(image.opaque(mirrored ? image.width - 1 - x : x, y));
        }
    }
    return drawn;
}

// Counts the positions where two coverage masks differ; b must be at least as long as a.
std::size_t differences(const std::vector<bool>& a, const std::vector<bool>& b) {
    std::size_t count = 0;
    for (std::size_t i = 0; i < a.size(); ++i) {
        count += a[i] != b[i] ? 1 : 0;
    }
    return count;
}

TEST(ModelPreview, TurnedModelDrawsTurned) {
    // A beam along x. The view looks along the diagonal between x and -y, so a quarter turn
    // shows the beam as its mirror image.
    const std::string map =
        test::world_level(test::box_brush_text({0, 0, 0}, {128, 16, 16}, {"ORANGE"}));
    const std::map<std::string, IndexedImage> textures{
        {"ORANGE", test::solid_image(16, 7, {200, 120, 40})}};
    const TempDir straight_dir;
    const TempDir turned_dir;
    const auto straight = convert_with_previews(straight_dir.path(), map, textures, {"--preview"});
    const auto turned =
        convert_with_previews(turned_dir.path(), map, textures, {"--preview", "--rotate", "90"});
    ASSERT_EQ(straight.run.status + turned.run.status, 0) << straight.run.out << turned.run.out;
    const RgbaImage before = test::read_png(straight.out / "level.png");
    const RgbaImage after = test::read_png(turned.out / "level.png");
    const std::vector<bool> drawn = coverage(before, false);
    const auto area = static_cast<std::size_t>(std::count(drawn.begin(), drawn.end(), true));
    // Turned, the beam covers different pixels: more than half the straight picture's area
    // differs.
    EXPECT_GT(differences(drawn, coverage(after, false)), area / 2);
    // Mirrored, the turned picture nearly matches: under 2% of the straight area differs.
    EXPECT_LT(differences(drawn, coverage(after, true)), area / 50);
}

// One way to damage a model: a label, the edit to its bytes, and a piece of the warning that must
// appear.
struct Damage {
    std::string name;
    std::function<void(test::Bytes&, const test::DecodedModel&)> apply;
    std::string message;
};

// Writes the value little-endian, lowest byte first.
void put_int(test::Bytes& bytes, std::size_t at, std::int32_t value) {
    for (std::size_t i = 0; i < 4; ++i) {
        bytes[at + i] = static_cast<std::uint8_t>(static_cast<std::uint32_t>(value) >> (8 * i));
    }
}

TEST(ModelPreview, DamagedModelGetsAWarningAndNoPicture) {
    const TempDir dir;
    const auto converted = convert_with_previews(
        dir.path(), test::world_level(test::box_brush_text({0, 0, 0}, {64, 64, 64}, {"ORANGE"})),
        {{"ORANGE", test::solid_image(16, 7, {200, 120, 40})}}, {});
    ASSERT_EQ(converted.run.status, 0) << converted.run.out << converted.run.err;
    const test::Bytes good = test::read_bytes<test::Bytes>(converted.out / "level.mdl");
    const test::DecodedModel decoded = test::decode_studio_model(good);
    // The first mesh's triindex gives where its triangle data starts, for the vertex case below.
    const auto mesh = decoded.bodyparts[0].models[0].meshes[0];
    const std::vector<Damage> cases{
        {"cut short", [](test::Bytes& b, const auto&) { b.resize(b.size() / 2); }, "cut short"},
        {"no model", [](test::Bytes& b, const auto&) { b[0] = 'X'; }, "no studio model"},
        {"other version", [](test::Bytes& b, const auto&) { put_int(b, 4, 6); }, "version 6"},
        {"vertex out of range",
         [&mesh](test::Bytes& b, const auto&) {
             // Overwrites the byte two past the start of that triangle data with 99; the warning
             // must then name vertex 99.
             b[static_cast<std::size_t>(mesh.triindex) + 2] = 99;
         },
         "names vertex 99"},
        {"body parts beyond the file",
         [](test::Bytes& b, const auto&) { put_int(b, 204, 1000000); }, "body parts at offset"},
        {"texture data beyond the file",
         [](test::Bytes& b, const test::DecodedModel& m) {
             // Writes an offset 100 bytes short of the file's end, leaving the named texture's
             // pixels too little room; the warning must say so.
             put_int(b, 188, m.header.length - 100);
         },
         "the pixels of texture ORANGE.bmp"},
        {"bone after its child",
         [](test::Bytes& b, const test::DecodedModel& m) {
             // Sets a field 32 bytes into bone 0's record to 0, so the warning reports bone 0 with
             // parent 0.
             put_int(b, static_cast<std::size_t>(m.header.boneindex) + 32, 0);
         },
         "bone 0 has the parent 0"},
    };
    for (const Damage& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case starts again from the undamaged bytes.
        test::Bytes bytes = good;
        c.apply(bytes, decoded);
        const fs::path model = dir.path() / "damaged.mdl";
        test::write_bytes(model, std::string(bytes.begin(), bytes.end()));
        const test::RunResult run =
            test::run_brushcast(dir.path() / "exe", {"-x", "--preview-only", path_text(model)});
        EXPECT_EQ(run.status, 0);
        EXPECT_TRUE(contains(run.out, "WARNING  : No preview of " + path_text(model) + ": "))
            << run.out;
        EXPECT_TRUE(contains(run.out, c.message)) << run.out;
        // The summary counts the model that was tried, with no picture made.
        EXPECT_TRUE(contains(run.out, "Done: 0 previews of 1 models")) << run.out;
        EXPECT_FALSE(fs::exists(dir.path() / "damaged.png"));
    }
}

TEST(ModelPreview, ReferenceModelsOfTheSdkCompilerDraw) {
    if (!fs::is_directory(REFERENCES)) {
        GTEST_SKIP() << "no reference models at " << REFERENCES;
    }
    const TempDir dir;
    std::vector<std::string> arguments{"-x", "--preview-only"};
    std::vector<fs::path> models;
    for (const auto& entry : fs::recursive_directory_iterator(REFERENCES)) {
        if (entry.path().extension() == ".mdl") {
            // Drawn in a copy: a picture is written beside its model.
            models.push_back(dir.path() / (std::to_string(models.size()) + ".mdl"));
            fs::copy_file(entry.path(), models.back());
            arguments.push_back(path_text(models.back()));
        }
    }
    ASSERT_FALSE(models.empty());
    // The working folder for the run is created first.
    fs::create_directories(dir.path() / "exe");
    const test::RunResult run = test::run_brushcast(dir.path() / "exe", arguments);
    EXPECT_EQ(run.status, 0);
    // No warning at all: every reference model must draw.
    EXPECT_FALSE(contains(run.out, "WARNING")) << run.out;
    for (const fs::path& model : models) {
        SCOPED_TRACE(path_text(model));
        const RgbaImage image = test::read_png(fs::path(model).replace_extension(".png"));
        EXPECT_EQ(image.width, SIZE);
        const auto [left, top, right, bottom] = test::drawn_bounds(image);
        // Drawn, and within the margins.
        EXPECT_GE(std::min(left, top), 15);
        EXPECT_LE(std::max(right, bottom), SIZE - 16);
        // At least a quarter of the width must be drawn, so an empty or tiny picture fails.
        EXPECT_GT(right - left, SIZE / 4);
    }
}

} // namespace
} // namespace brushcast
