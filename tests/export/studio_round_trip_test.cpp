// The built-in model writer on real levels: each level of the fixtures converted in process
// with the writer on, every .mdl decoded by the test-side reader, checked for structural faults
// and posed back onto the .smd files it was written from. A model that is not written must be
// refused with a warning naming the limit it is over. Then props cut from the .map levels, with
// --fit-limits and without.

#include "app/settings.hpp"
#include "export/export_test_support.hpp"
#include "export/process_models.hpp"
#include "formats/level_readers.hpp"
#include "platform/errors.hpp"
#include "platform/paths.hpp"
#include "platform/text.hpp"
#include "support/files.hpp"
#include "support/log_capture.hpp"
#include "support/map_entities.hpp"
#include "support/studio_model_check.hpp"
#include "support/temp_dir.hpp"
#include "textures/bmp.hpp"
#include "textures/wad_test_writer.hpp"

#include <algorithm>
#include <array>
#include <cctype>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <iostream>
#include <limits>
#include <map>
#include <memory>
#include <set>
#include <sstream>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace brushcast {
namespace {

namespace fs = std::filesystem;
using test::map_entities;
using test::MapEntity;
using test::SmdComparison;
using test::SmdCornerText;
using test::SmdTriangleText;

const fs::path REALWORLD = fs::path(BRUSHCAST_SHARED_FIXTURES) / "realworld";

std::string joined(const std::vector<std::string>& lines) {
    std::string text;
    for (const std::string& line : lines) {
        text.append(line).append("\n");
    }
    return text;
}

std::vector<fs::path> files_with(const fs::path& folder, const std::string& extension) {
    std::vector<fs::path> found;
    std::error_code error;
    for (const auto& entry : fs::directory_iterator(folder, error)) {
        if (entry.is_regular_file() &&
            ascii_lower(path_text(entry.path().extension())) == extension) {
            found.push_back(entry.path());
        }
    }
    std::sort(found.begin(), found.end());
    return found;
}

// ---- the .qc lines that place a model -------------------------------------------------------

// ---- the compiler's texture coordinates for coordinates in [0, 1] --------------------------

// The textures (lower-case names) with a corner outside [0, 1]: the writer keeps their tiles,
// chrome ones excepted.
std::set<std::string> tiled_textures(const std::vector<std::vector<SmdTriangleText>>& parts) {
    std::set<std::string> tiled;
    for (const auto& part : parts) {
        for (const SmdTriangleText& triangle : part) {
            for (const SmdCornerText& corner : triangle.corners) {
                if (corner.u < 0.0 || corner.u > 1.0 || corner.v < 0.0 || corner.v > 1.0) {
                    tiled.insert(ascii_lower(triangle.texture));
                }
            }
        }
    }
    std::erase_if(tiled,
                  [](const std::string& name) { return name.find("chrome") != std::string::npos; });
    return tiled;
}

// A repeated skin: s = u * width, t = (1 - v) * height, the width the image's rounded up to
// a multiple of 4, up to whole skins per triangle.
SmdComparison tiled_comparison(const fs::path& folder, SmdComparison how) {
    how.expected_st = [folder](const std::string& name, double u, double v) {
        const std::vector<std::uint8_t> bmp = test::read_bytes<test::Bytes>(folder / to_path(name));
        const std::int32_t width = (test::bmp_field(bmp, 18) + 3) & ~3;
        return std::pair<double, double>(u * width, (1.0 - v) * test::bmp_field(bmp, 22));
    };
    how.st_tolerance = 0.5;
    how.st_up_to_whole_skins = true;
    return how;
}

template <class Triangle, class Name>
std::vector<Triangle> with_textures(const std::vector<Triangle>& triangles, Name name,
                                    const std::set<std::string>& textures, bool inside) {
    std::vector<Triangle> kept;
    for (const Triangle& triangle : triangles) {
        if (textures.contains(ascii_lower(name(triangle))) == inside) {
            kept.push_back(triangle);
        }
    }
    return kept;
}

// ---- one output folder's models ------------------------------------------------------------

struct Outcome {
    std::size_t written = 0;
    std::size_t tiled = 0; // written with repeated skins for coordinates outside [0, 1]
    std::vector<std::string> refused;
};

// The decoded model posed back onto its .smd files, body part by body part: positions and
// normals, and s, t by the compiler's rule, or on a repeated skin for the textures whose
// tiles the writer keeps.
void expect_round_trip(const fs::path& mdl, const fs::path& folder, const test::QcPlacement& qc,
                       Outcome& outcome) {
    const std::vector<std::uint8_t> bytes = test::read_bytes<test::Bytes>(mdl);
    EXPECT_EQ(joined(test::check_studio_model(bytes)), "");
    std::vector<std::vector<SmdTriangleText>> parts;
    for (const std::string& body : qc.bodies) {
        parts.push_back(
            test::read_smd_triangles(test::read_bytes(folder / to_path(body + ".smd"))));
    }
    const std::set<std::string> tiled = tiled_textures(parts);
    SmdComparison how;
    how.scale = qc.scale;
    how.origin = qc.origin;
    how.turn_degrees = qc.origin_angle + 90.0;
    // Moved or turned models are posed through quantised animation values.
    how.position_tolerance = stays_in_place(qc) ? 0.0001 : 0.01 * qc.scale;
    const SmdComparison on_tiles = tiled_comparison(folder, how);
    std::vector<std::vector<SmdTriangleText>> cropped;
    for (const auto& part : parts) {
        cropped.push_back(with_textures(
            part, [](const SmdTriangleText& t) { return t.texture; }, tiled, false));
    }
    how.expected_st = test::compiler_texture_rule(folder, cropped);
    outcome.tiled += tiled.empty() ? 0 : 1;
    std::vector<std::vector<test::PosedTriangle>> posed(parts.size());
    for (test::PosedTriangle& triangle : test::pose_triangles(test::decode_studio_model(bytes))) {
        ASSERT_LT(triangle.bodypart, parts.size());
        posed[triangle.bodypart].push_back(std::move(triangle));
    }
    const auto posed_name = [](const test::PosedTriangle& t) { return t.texture_name; };
    for (std::size_t p = 0; p < parts.size(); ++p) {
        EXPECT_EQ(joined(test::compare_with_smd(with_textures(posed[p], posed_name, tiled, false),
                                                cropped[p], how)),
                  "")
            << "body part " << p << " (" << qc.bodies[p] << ".smd)";
        const auto smd_name = [](const SmdTriangleText& t) { return t.texture; };
        EXPECT_EQ(joined(test::compare_with_smd(with_textures(posed[p], posed_name, tiled, true),
                                                with_textures(parts[p], smd_name, tiled, true),
                                                on_tiles)),
                  "")
            << "body part " << p << " (" << qc.bodies[p] << ".smd), repeated skins";
    }
    ++outcome.written;
}

// A refusal names what is over which limit.
bool names_a_limit(const std::string& reason) {
    return reason.find(", over the limit of ") != std::string::npos ||
           reason.find("beyond the 32-bit range") != std::string::npos ||
           reason.find("beyond the model's 16-bit range") != std::string::npos;
}

// With --fit-limits every body part is within the limits, so a refusal needs the fitting
// step's own warning about the model first (too many body parts or textures, or left uncut
// along its tiles), or an image too large for any skin.
bool foretold(const std::string& model, const std::string& reason,
              const std::vector<std::string>& log) {
    const std::string warning = "WARNING Model " + model + ": ";
    return reason.find(" needs a skin of ") != std::string::npos ||
           std::any_of(log.begin(), log.end(),
                       [&](const std::string& line) { return line.starts_with(warning); });
}

void expect_refusal(const std::string& model, const std::vector<std::string>& log, bool fitted,
                    Outcome& outcome) {
    const std::string warning = "WARNING Model " + model + " was not written: ";
    const auto line = std::find_if(log.begin(), log.end(),
                                   [&](const std::string& l) { return l.starts_with(warning); });
    ASSERT_NE(line, log.end()) << warning << "...\n" << joined(log);
    const std::string reason = line->substr(warning.size());
    EXPECT_TRUE(names_a_limit(reason)) << *line;
    if (fitted) {
        EXPECT_TRUE(foretold(model, reason, log)) << *line << "\n" << joined(log);
    }
    outcome.refused.push_back(model);
}

// Every .qc of the folder: its model round-trips, or it was refused for a limit.
Outcome check_models(const fs::path& folder, const std::vector<std::string>& log, bool fitted) {
    Outcome outcome;
    for (const fs::path& qc_file : files_with(folder, ".qc")) {
        SCOPED_TRACE(path_text(qc_file.filename()));
        const test::QcPlacement qc = test::read_qc_placement(test::read_bytes(qc_file));
        const fs::path mdl = folder / to_path(qc.modelname);
        if (fs::exists(mdl)) {
            expect_round_trip(mdl, folder, qc, outcome);
        } else {
            expect_refusal(path_stem(qc_file), log, fitted, outcome);
        }
    }
    return outcome;
}

// ---- converting a level in process ---------------------------------------------------------

// Levels of this name resolve every texture from their packages; the others get stand-ins.
const char* const PACKAGED_LEVEL = "msr_islesofdread1";
const std::vector<const char*> PACKAGES{"msr_islesofdread1.wad", "msr_SPECIALMSR.wad"};

Settings settings_for(const fs::path& level, bool fit) {
    Settings settings;
    settings.autocompile = true;
    settings.builtin_writer = true;
    settings.fit_limits = fit;
    if (path_stem(level).starts_with(PACKAGED_LEVEL)) {
        for (const char* package : PACKAGES) {
            settings.wad_list.push_back(REALWORLD / "wad" / package);
        }
    }
    return settings;
}

// The names a reader reported missing: all of them on its INFO line when there are several,
// else the one its exception names.
std::vector<std::string> missing_names(const std::string& error,
                                       const std::vector<std::string>& log) {
    const std::string list = " textures are missing: ";
    for (const std::string& line : log) {
        if (const auto at = line.find(list); at != std::string::npos) {
            const std::string names_text = line.substr(at + list.size());
            std::vector<std::string> names;
            for (const std::string_view name : split(names_text, ',')) {
                names.emplace_back(trim(name));
            }
            return names;
        }
    }
    const std::string one = "Could not find texture ";
    const auto at = error.find(one);
    return at == std::string::npos ? std::vector<std::string>{}
                                   : std::vector<std::string>{error.substr(at + one.size())};
}

// The level read into `out`; each texture found nowhere gets a 16 x 16 stand-in image and the
// level is read again, until nothing new is missing.
std::unique_ptr<BaseReader> read_level(const fs::path& level, const fs::path& out,
                                       const Settings& settings) {
    const std::string extension = ascii_lower(path_text(level.extension()));
    std::set<std::string> stand_ins;
    while (true) {
        test::LogCapture log{"base_classes"};
        try {
            return make_reader(extension, level, out, settings);
        } catch (const MissingTextureException& error) {
            bool added = false;
            for (const std::string& name : missing_names(error.what(), log.lines)) {
                if (stand_ins.insert(name).second) {
                    write_bmp8(out / to_path(name + ".bmp"), test::test_image(16, 16));
                    added = true;
                }
            }
            if (!added) {
                throw;
            }
        }
    }
}

struct Conversion {
    int result = -1;
    std::vector<std::string> log; // export records
};

Conversion export_models(const fs::path& level, const fs::path& out, BaseReader& reader,
                         const Settings& settings) {
    Conversion conversion;
    const test::LogCapture log{"export"};
    conversion.result = process_models(path_stem(level), out, reader, settings);
    conversion.log = log.lines;
    return conversion;
}

Conversion convert(const fs::path& level, const fs::path& out, bool fit) {
    fs::create_directories(out);
    const Settings settings = settings_for(level, fit);
    const std::unique_ptr<BaseReader> reader = read_level(level, out, settings);
    return export_models(level, out, *reader, settings);
}

// ---- every real level, with --fit-limits ---------------------------------------------------

// A level of the fixtures; none when there are no real levels.
struct RealLevel {
    fs::path path;
};

// "map_msr_bly2" for map/msr_bly2.map: the case's name, also shown as its parameter.
std::string case_name(const RealLevel& level) {
    if (level.path.empty()) {
        return "absent";
    }
    std::string name = path_text(level.path.parent_path().filename()) + "_" + path_stem(level.path);
    for (char& c : name) {
        const bool word =
            (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
        c = word ? c : '_';
    }
    return name;
}

void PrintTo(const RealLevel& level, std::ostream* out) {
    *out << case_name(level);
}

std::string param_name(const ::testing::TestParamInfo<RealLevel>& param) {
    return case_name(param.param);
}

// The levels found at registration; one empty entry when there are none, which skips.
std::vector<RealLevel> real_levels(const std::vector<std::string>& formats) {
    std::vector<RealLevel> levels;
    for (const std::string& format : formats) {
        for (const fs::path& path : files_with(REALWORLD / format, "." + format)) {
            levels.push_back({path});
        }
    }
    if (levels.empty()) {
        levels.emplace_back();
    }
    return levels;
}

void print(const Outcome& outcome) {
    std::cout << "[          ] " << outcome.written << " written (" << outcome.tiled
              << " with repeated skins), refused: " << comma_list(outcome.refused) << "\n";
}

class StudioRoundTripLevel : public ::testing::TestWithParam<RealLevel> {
protected:
    // The whole level converted, every model written sound or refused for a limit.
    void check_level(bool fit) {
        const fs::path& level = GetParam().path;
        if (level.empty()) {
            GTEST_SKIP() << "no real levels at " << REALWORLD;
        }
        const test::TempDir dir;
        const fs::path out = dir / "out";
        fs::create_directories(out);
        const Settings settings = settings_for(level, fit);
        std::unique_ptr<BaseReader> reader;
        try {
            reader = read_level(level, out, settings);
        } catch (const MissingTextureException&) {
            throw;
        } catch (const Error& error) {
            // Levels the readers refuse (an older file layout) are the readers' tests' concern.
            GTEST_SKIP() << path_text(level) << " is not read: " << error.what();
        }
        const Conversion conversion = export_models(level, out, *reader, settings);
        const Outcome outcome = check_models(out, conversion.log, fit);
        if (outcome.written + outcome.refused.size() > 0) {
            // Each refused model counts 1 in the result.
            EXPECT_EQ(conversion.result, static_cast<int>(outcome.refused.size()));
        }
        print(outcome);
    }
};

TEST_P(StudioRoundTripLevel, EveryModelIsWrittenSoundOrRefusedForALimit) {
    check_level(true);
}

TEST_P(StudioRoundTripLevel, WithoutFittingRepeatedTexturesKeepTheirTiles) {
    check_level(false);
}

INSTANTIATE_TEST_SUITE_P(StudioRoundTrip, StudioRoundTripLevel,
                         ::testing::ValuesIn(real_levels({"map", "rmf", "jmf"})), param_name);

// ---- props cut from the .map levels --------------------------------------------------------

// A level of the worldspawn's keys whose world brushes are the entity's brushes.
std::string level_text(const MapEntity& world, const MapEntity& entity) {
    std::string text = "{\n";
    for (const std::string& key : world.keys) {
        text.append(key).append("\n");
    }
    for (const std::string& brush : entity.brushes) {
        text.append("{\n").append(brush).append("}\n");
    }
    return text.append("}\n");
}

// The level's four largest brush entities, each written as a level of its own under `folder`.
std::vector<fs::path> cut_props(const fs::path& level, const fs::path& folder) {
    const std::vector<MapEntity> entities = map_entities(test::read_bytes(level));
    const auto world = std::find_if(entities.begin(), entities.end(),
                                    [](const MapEntity& e) { return e.classname == "worldspawn"; });
    std::vector<const MapEntity*> brush_entities;
    for (const MapEntity& entity : entities) {
        if (entity.classname != "worldspawn" && !entity.brushes.empty()) {
            brush_entities.push_back(&entity);
        }
    }
    if (world == entities.end()) {
        return {};
    }
    std::stable_sort(
        brush_entities.begin(), brush_entities.end(),
        [](const auto* a, const auto* b) { return a->brushes.size() > b->brushes.size(); });
    brush_entities.resize(std::min<std::size_t>(4, brush_entities.size()));
    std::vector<fs::path> props;
    for (const MapEntity* entity : brush_entities) {
        const std::string name = path_stem(level) + "_prop" + std::to_string(props.size() + 1);
        fs::create_directories(folder / to_path(name));
        props.push_back(folder / to_path(name) / to_path(name + ".map"));
        std::ofstream(props.back(), std::ios::binary) << level_text(*world, *entity);
    }
    return props;
}

// Editor textures whose faces or brushes no model draws (the README's tables).
bool is_undrawn_texture(std::string name) {
    static const std::set<std::string> undrawn{
        "AAATRIGGER",     "BEVEL",     "BLACK_HIDDEN", "BOUNDINGBOX", "CLIP",         "CLIPBEVEL",
        "CLIPBEVELBRUSH", "CLIPHULL1", "CLIPHULL2",    "CLIPHULL3",   "CONTENTEMPTY", "HINT",
        "NOCLIP",         "NULL",      "ORIGIN",       "SKIP",        "SOLIDHINT"};
    std::transform(name.begin(), name.end(), name.begin(),
                   [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
    return undrawn.contains(name);
}

// Whether some brush entity of the level (a prop of cut_props) has a face of a drawn texture:
// the word after a face line's third point.
bool has_drawn_prop(const fs::path& level) {
    for (const MapEntity& entity : map_entities(test::read_bytes(level))) {
        if (entity.classname == "worldspawn") {
            continue;
        }
        for (const std::string& brush : entity.brushes) {
            std::istringstream lines(brush);
            for (std::string line; std::getline(lines, line);) {
                std::size_t at = 0;
                for (int point = 0; point < 3 && at != std::string::npos; ++point) {
                    at = line.find(')', at == 0 ? 0 : at + 1);
                }
                std::istringstream rest(at == std::string::npos ? "" : line.substr(at + 1));
                std::string texture;
                if (rest >> texture && !is_undrawn_texture(texture)) {
                    return true;
                }
            }
        }
    }
    return false;
}

class StudioRoundTripProps : public ::testing::TestWithParam<RealLevel> {
protected:
    // Each prop converted into an "out" folder beside it, its models checked.
    Outcome convert_props(bool fit) {
        const fs::path& level = GetParam().path;
        Outcome total;
        for (const fs::path& prop : cut_props(level, dir_.path())) {
            SCOPED_TRACE(path_text(prop.filename()));
            const fs::path out = prop.parent_path() / "out";
            const Conversion conversion = convert(prop, out, fit);
            const Outcome outcome = check_models(out, conversion.log, fit);
            if (outcome.written + outcome.refused.size() > 0) {
                EXPECT_EQ(conversion.result, static_cast<int>(outcome.refused.size()));
            }
            print(outcome);
            total.written += outcome.written;
            total.tiled += outcome.tiled;
            total.refused.insert(total.refused.end(), outcome.refused.begin(),
                                 outcome.refused.end());
        }
        return total;
    }

    void SetUp() override {
        if (GetParam().path.empty()) {
            GTEST_SKIP() << "no real levels at " << REALWORLD;
        }
    }

    // Whether the level gives nothing to check: true only when none of its props has a face
    // the game draws. Props that do, but yield no model written or refused, fail here: a
    // fault that drops every prop must not pass as a skip.
    bool skip_without_drawn_props(const Outcome& outcome) {
        const bool drawn = has_drawn_prop(GetParam().path);
        if (drawn) {
            EXPECT_GT(outcome.written + outcome.refused.size(), 0U)
                << "the level's props have drawn faces, but no model was written or refused";
        }
        return !drawn;
    }

private:
    test::TempDir dir_;
};

TEST_P(StudioRoundTripProps, FittedPropsAreWritten) {
    const Outcome outcome = convert_props(true);
    if (skip_without_drawn_props(outcome)) {
        GTEST_SKIP() << "no brush entity of the level has a drawn face";
    }
    // A prop is far within the model's limits once fitted.
    EXPECT_GT(outcome.written, 3 * outcome.refused.size());
}

// Without --fit-limits the textures that repeat keep their whole skins: every corner lies on
// its skin where its coordinates say, up to whole skins.
TEST_P(StudioRoundTripProps, UnfittedPropsKeepTheirTiles) {
    const Outcome outcome = convert_props(false);
    if (skip_without_drawn_props(outcome)) {
        GTEST_SKIP() << "no brush entity of the level has a drawn face";
    }
    // Brush textures repeat: some written model has repeated skins.
    EXPECT_GT(outcome.tiled, 0U);
}

INSTANTIATE_TEST_SUITE_P(StudioRoundTrip, StudioRoundTripProps,
                         ::testing::ValuesIn(real_levels({"map"})), param_name);

} // namespace
} // namespace brushcast
