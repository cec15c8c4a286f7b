#include "export/fit/body_parts.hpp"

#include "export/write/qc_writer.hpp"
#include "export/write/smd_writer.hpp"
#include "geometry/records.hpp"
#include "platform/errors.hpp"
#include "platform/logger.hpp"
#include "platform/paths.hpp"
#include "platform/text.hpp"
#include "studio/c_numbers.hpp"
#include "studio/chrome_name.hpp"

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstdint>
#include <numeric>
#include <unordered_map>
#include <unordered_set>

namespace brushcast {

namespace {

const Logger logger{"export"};

constexpr std::string_view STOCK = "the stock GoldSrc compiler and engine";

[[nodiscard]] bool fits(const PartSizes& sizes, const PartSizes& limits) noexcept {
    return sizes.triangles <= limits.triangles && sizes.positions <= limits.positions &&
           sizes.normals <= limits.normals;
}

// The fewest parts that the sizes could fit in.
[[nodiscard]] std::size_t parts_needed(const PartSizes& sizes, const PartSizes& limits) noexcept {
    const auto needed = [](std::size_t count, std::size_t limit) {
        return (count + limit - 1) / limit;
    };
    return std::max({std::size_t{1}, needed(sizes.triangles, limits.triangles),
                     needed(sizes.positions, limits.positions),
                     needed(sizes.normals, limits.normals)});
}

// The largest share of a limit that the sizes take.
[[nodiscard]] double fill(const PartSizes& sizes, const PartSizes& limits) noexcept {
    const auto share = [](std::size_t count, std::size_t limit) {
        return static_cast<double>(count) / static_cast<double>(limit);
    };
    return std::max({share(sizes.triangles, limits.triangles),
                     share(sizes.positions, limits.positions),
                     share(sizes.normals, limits.normals)});
}

// Splits a model's triangles into spatially compact parts within the limits. The triangles
// go in runs (the consecutive triangles of a face). A range of runs meant for k parts is cut
// across the longest extent of the runs' centres so that the first side holds k/2 parts'
// share of the runs, and each side in turn, down to single parts. Shared corners along the
// cuts make parts larger than their share: the count of parts is planned from a sample part,
// raised while planning more beats cutting the parts that are over a limit, and parts still
// over are cut again the same way. Ties at a cut are broken by the model's order, so the
// parts do not depend on how the selection proceeds: the same model always gives the same
// parts.
class PartSplitter {
public:
    PartSplitter(std::span<Polygon* const> polygons, const CornerIds& ids, const PartSizes& limits)
        : ids_(ids), limits_(limits), position_seen_(ids.sizes.positions, 0),
          normal_seen_(ids.sizes.normals, 0) {
        run_start_.reserve(polygons.size() / 2 + 2);
        for (std::size_t i = 0; i < polygons.size(); ++i) {
            if (i == 0 || i - run_start_.back() == MAX_RUN ||
                !shares_vertex(*polygons[i - 1], *polygons[i])) {
                run_start_.push_back(static_cast<std::uint32_t>(i));
            }
        }
        run_start_.push_back(static_cast<std::uint32_t>(polygons.size()));
        items_.reserve(run_start_.size() - 1);
        for (std::size_t run = 0; run + 1 < run_start_.size(); ++run) {
            items_.push_back(item_of(
                polygons.subspan(run_start_[run], run_start_[run + 1] - run_start_[run]), run));
        }
    }

    // The sizes of the parts in order; `part_of` gets each triangle's part.
    [[nodiscard]] std::vector<PartSizes> split(std::vector<std::uint32_t>& part_of) {
        std::size_t parts = probe(parts_needed(ids_.sizes, limits_));
        std::vector<Range> planned;
        for (std::size_t attempt = 1;; ++attempt) {
            planned.clear();
            double worst = 0.0;
            plan(0, items_.size(), parts, planned, worst);
            const auto over = static_cast<std::size_t>(
                std::count_if(planned.begin(), planned.end(),
                              [this](const Range& range) { return !fits(range.sizes, limits_); }));
            // Planning more parts ends with at least as many as it plans; cutting the parts
            // that are over ends with at least one more for each.
            const std::size_t more = std::max(
                parts + 1, static_cast<std::size_t>(std::ceil(static_cast<double>(parts) * worst)));
            if (over == 0 || attempt == ATTEMPTS || parts + over <= more) {
                break;
            }
            parts = more;
        }
        return keep(refined(planned), part_of);
    }

private:
    struct Item {
        std::array<std::uint32_t, 3> centre; // three times the run's centre, ordered bits
        std::uint32_t index;                 // of the run
    };
    struct Range {
        std::size_t begin = 0;
        std::size_t end = 0;
        PartSizes sizes;
    };
    static constexpr std::size_t ATTEMPTS = 3;
    // Consecutive triangles of a face (they share vertex records) are kept together, up to
    // this many: a run always fits in a part.
    static constexpr std::size_t MAX_RUN = 2;

    static bool shares_vertex(const Polygon& a, const Polygon& b) noexcept {
        return std::any_of(a.vertices.begin(), a.vertices.end(), [&](const Vertex* vertex) {
            return std::find(b.vertices.begin(), b.vertices.end(), vertex) != b.vertices.end();
        });
    }

    // A run's item: three times the mean of its triangles' centres.
    static Item item_of(std::span<Polygon* const> run, std::size_t index) {
        Vector3D sum;
        for (const Polygon* polygon : run) {
            sum += (polygon->vertices[0]->v + polygon->vertices[1]->v) + polygon->vertices[2]->v;
        }
        const Vector3D centre = sum / static_cast<double>(run.size());
        return {{ordered_bits(centre.x), ordered_bits(centre.y), ordered_bits(centre.z)},
                static_cast<std::uint32_t>(index)};
    }

    // A float's bits as an unsigned number in the float's order (-0 just below +0).
    static std::uint32_t ordered_bits(double value) noexcept {
        const auto bits = std::bit_cast<std::uint32_t>(static_cast<float>(value));
        return (bits & 0x80000000U) != 0 ? ~bits : bits | 0x80000000U;
    }

    // Shared corners along the cuts make parts larger than their share of the whole. A part
    // planned for `parts` parts, in the middle of the model, shows by how much: more are
    // planned in proportion.
    std::size_t probe(std::size_t parts) {
        const std::size_t middle = items_.size() / 2;
        std::size_t begin = 0;
        std::size_t end = items_.size();
        for (std::size_t share = parts; share > 1 && end - begin >= 2;) {
            const std::size_t cut = begin + cut_point(begin, end, share);
            if (middle < cut) {
                end = cut;
                share /= 2;
            } else {
                begin = cut;
                share -= share / 2;
            }
        }
        const double sample = fill(measure(begin, end), limits_);
        return sample > 1.0
                   ? static_cast<std::size_t>(std::ceil(static_cast<double>(parts) * sample))
                   : parts;
    }

    // Orders the range for a cut into `parts` parts; returns the size of the first side.
    std::size_t cut_point(std::size_t begin, std::size_t end, std::size_t parts) {
        const std::size_t count = end - begin;
        const std::size_t left = std::clamp(count * (parts / 2) / parts, std::size_t{1}, count - 1);
        switch (longest_axis(begin, end)) {
        case 0:
            select<0>(begin, begin + left, end);
            break;
        case 1:
            select<1>(begin, begin + left, end);
            break;
        default:
            select<2>(begin, begin + left, end);
            break;
        }
        return left;
    }

    // Cuts the range into `parts` parts along the longest extents; `worst` gets the largest
    // fill of a part.
    void plan(std::size_t begin, std::size_t end, std::size_t parts, std::vector<Range>& out,
              double& worst) {
        if (parts <= 1 || end - begin < 2) {
            const PartSizes sizes = measure(begin, end);
            worst = std::max(worst, fill(sizes, limits_));
            out.push_back({begin, end, sizes});
            return;
        }
        const std::size_t left = cut_point(begin, end, parts);
        plan(begin, begin + left, parts / 2, out, worst);
        plan(begin + left, end, parts - parts / 2, out, worst);
    }

    // The planned parts, each that does not fit cut again until its parts do.
    std::vector<Range> refined(const std::vector<Range>& planned) {
        std::vector<Range> parts;
        for (const Range& range : planned) {
            if (fits(range.sizes, limits_) || range.end - range.begin < 2) {
                parts.push_back(range);
                continue;
            }
            std::vector<Range> pieces;
            double ignored = 0.0;
            plan(range.begin, range.end, parts_needed(range.sizes, limits_), pieces, ignored);
            const std::vector<Range> fitting = refined(pieces);
            parts.insert(parts.end(), fitting.begin(), fitting.end());
        }
        return parts;
    }

    // Puts the items of the range that come first along the axis, ties by their order in the
    // model, before `middle`.
    template <std::size_t AXIS>
    void select(std::size_t begin, std::size_t middle, std::size_t end) {
        const auto first = items_.begin();
        std::nth_element(
            first + static_cast<std::ptrdiff_t>(begin), first + static_cast<std::ptrdiff_t>(middle),
            first + static_cast<std::ptrdiff_t>(end), [](const Item& a, const Item& b) {
                return (std::uint64_t{a.centre[AXIS]} << 32U | a.index) <
                       (std::uint64_t{b.centre[AXIS]} << 32U | b.index);
            });
    }

    // Counts each position and normal id of the range once, by stamping the ids it meets.
    PartSizes measure(std::size_t begin, std::size_t end) {
        ++stamp_;
        PartSizes sizes;
        for (std::size_t i = begin; i < end; ++i) {
            const std::uint32_t run = items_[i].index;
            sizes.triangles += run_start_[run + 1] - run_start_[run];
            const std::size_t first = 3 * std::size_t{run_start_[run]};
            const std::size_t last = 3 * std::size_t{run_start_[run + 1]};
            for (std::size_t c = first; c < last; ++c) {
                sizes.positions += stamp(position_seen_[ids_.positions[c]]);
                sizes.normals += stamp(normal_seen_[ids_.normals[c]]);
            }
        }
        return sizes;
    }
    std::size_t stamp(std::uint32_t& seen) const noexcept {
        if (seen == stamp_) {
            return 0;
        }
        seen = stamp_;
        return 1;
    }

    [[nodiscard]] std::size_t longest_axis(std::size_t begin, std::size_t end) const {
        std::array<std::uint32_t, 3> lo = items_[begin].centre;
        std::array<std::uint32_t, 3> hi = lo;
        for (std::size_t i = begin + 1; i < end; ++i) {
            for (std::size_t axis = 0; axis < 3; ++axis) {
                lo[axis] = std::min(lo[axis], items_[i].centre[axis]);
                hi[axis] = std::max(hi[axis], items_[i].centre[axis]);
            }
        }
        std::array<float, 3> extent{};
        for (std::size_t axis = 0; axis < 3; ++axis) {
            extent[axis] = float_of(hi[axis]) - float_of(lo[axis]);
        }
        return static_cast<std::size_t>(std::max_element(extent.begin(), extent.end()) -
                                        extent.begin());
    }
    static float float_of(std::uint32_t ordered) noexcept {
        return std::bit_cast<float>((ordered & 0x80000000U) != 0 ? ordered & 0x7FFFFFFFU
                                                                 : ~ordered);
    }

    std::vector<PartSizes> keep(const std::vector<Range>& ranges,
                                std::vector<std::uint32_t>& part_of) const {
        part_of.resize(run_start_.back());
        std::vector<PartSizes> sizes;
        for (const Range& range : ranges) {
            for (std::size_t i = range.begin; i < range.end; ++i) {
                const std::uint32_t run = items_[i].index;
                std::fill(part_of.begin() + run_start_[run], part_of.begin() + run_start_[run + 1],
                          static_cast<std::uint32_t>(sizes.size()));
            }
            sizes.push_back(range.sizes);
        }
        return sizes;
    }

    const CornerIds& ids_;
    PartSizes limits_;
    std::vector<std::uint32_t> run_start_; // each run's first triangle, then the count
    std::vector<Item> items_;
    std::vector<std::uint32_t> position_seen_;
    std::vector<std::uint32_t> normal_seen_;
    std::uint32_t stamp_ = 0;
};

// Each part's triangles in the model's order, the parts one after another.
BodyLayout split_layout(const RawModel& model, const CornerIds& ids) {
    PartSplitter splitter(model.polygons, ids, FIT_PART_LIMITS);
    std::vector<std::uint32_t> part_of;
    const std::vector<PartSizes> sizes = splitter.split(part_of);
    std::vector<std::size_t> start(sizes.size() + 1, 0);
    for (const std::uint32_t part : part_of) {
        ++start[part + 1];
    }
    std::partial_sum(start.begin(), start.end(), start.begin());
    BodyLayout layout;
    layout.textures = ids.textures;
    layout.storage.resize(model.polygons.size());
    std::vector<std::size_t> next(start.begin(), start.end() - 1);
    for (std::size_t i = 0; i < part_of.size(); ++i) {
        layout.storage[next[part_of[i]]++] = model.polygons[i];
    }
    const std::span<Polygon* const> all(layout.storage);
    for (std::size_t k = 0; k < sizes.size(); ++k) {
        layout.parts.push_back({body_part_name(model.outname, k + 1),
                                all.subspan(start[k], start[k + 1] - start[k]), sizes[k]});
    }
    return layout;
}

void warn_part(const RawModel& model, const BodyLayout& layout, const BodyPart& part,
               bool fitting) {
    const std::string where =
        layout.parts.size() == 1 ? "in one body part" : "in body part " + part.name;
    const std::string advice = part_limit_advice(fitting);
    const auto warn = [&](std::string_view prefix, std::size_t count, std::string_view measure,
                          std::string_view verb, std::size_t limit) {
        logger.warning("Model " + model.outname + ": " + std::string(prefix) +
                       std::to_string(count) + " " + std::string(measure) + " " + where + " " +
                       std::string(verb) + " the limit of " + std::to_string(limit) +
                       " per body part of " + std::string(STOCK) + "; " + advice);
    };
    const PartSizes& limit = STUDIO_PART_LIMITS;
    if (part.sizes.positions > limit.positions) {
        warn("", part.sizes.positions, "vertex positions", "exceed", limit.positions);
    }
    if (part.sizes.normals > limit.normals) {
        // Counted exactly; the compiler merges normals of a texture less than 2 degrees apart.
        warn("up to ", part.sizes.normals, "normals", "may exceed", limit.normals);
    }
    if (part.sizes.triangles > limit.triangles) {
        warn("", part.sizes.triangles, "triangles", "exceed", limit.triangles);
    }
}

void warn_model(const RawModel& model, std::size_t count, std::string_view measure,
                std::size_t limit) {
    logger.warning("Model " + model.outname + ": " + std::to_string(count) + " " +
                   std::string(measure) + " exceed the limit of " + std::to_string(limit) +
                   " per model of " + std::string(STOCK) + "; it is written anyway; " +
                   std::string(OWN_MODELS));
}

std::string part_text(const BodyLayout& layout, std::size_t k) {
    const std::string& model = layout.parts.front().name;
    if (k == 0) {
        return "model " + model;
    }
    return "body part " + layout.parts[k].name + " of model " + model;
}

} // namespace

std::string part_limit_advice(bool fitting) {
    return fitting ? std::string(OWN_MODELS)
                   : "convert with --fit-limits to write it as several body parts, or " +
                         std::string(OWN_MODELS);
}

BodyLayout lay_out_body(const RawModel& model, AxisOrder axes, bool fit) {
    const CompilerView view(model.scale, axes);
    const CornerIds ids = count_corners(model.polygons, view, fit);
    if (fit && !fits(ids.sizes, FIT_PART_LIMITS)) {
        return split_layout(model, ids);
    }
    BodyLayout layout;
    layout.textures = ids.textures;
    layout.parts.push_back({model.outname, model.polygons, ids.sizes});
    return layout;
}

namespace {

// Whether a written texture coordinate lies outside what the stock compiler keeps.
bool clamped_by_stock(double written) noexcept {
    const float read = six_decimal_float(written);
    return read < -1.0F || read > 2.0F;
}

// The textures, in the order first met, with a corner whose written u or v the stock
// compiler clamps.
std::vector<std::string> clamped_textures(const BodyLayout& layout) {
    std::vector<std::string> names;
    std::unordered_set<std::string_view> seen;
    for (const BodyPart& part : layout.parts) {
        for (const Polygon* polygon : part.polygons) {
            // The compiler gives chrome textures fixed coordinates, clamping nothing.
            if (seen.contains(polygon->texture) || is_chrome_name(polygon->texture)) {
                continue;
            }
            const bool clamped = std::any_of(
                polygon->vertices.begin(), polygon->vertices.end(), [](const Vertex* corner) {
                    return clamped_by_stock(smd_u(*corner)) || clamped_by_stock(smd_v(*corner));
                });
            if (clamped) {
                seen.insert(polygon->texture);
                names.push_back(polygon->texture);
            }
        }
    }
    return names;
}

void warn_clamped(const RawModel& model, const BodyLayout& layout) {
    constexpr std::size_t NAMED = 10;
    std::vector<std::string> names = clamped_textures(layout);
    if (names.empty()) {
        return;
    }
    const std::size_t count = names.size();
    names.resize(std::min(count, NAMED));
    logger.warning("Model " + model.outname + ": texture coordinates of " + std::to_string(count) +
                   " textures leave [-1, 2], which the stock GoldSrc "
                   "compiler clamps, so they come out smeared: " +
                   comma_list(names) + (count > NAMED ? ", ..." : "") +
                   "; convert with --fit-limits or write the models with -m builtin");
}

} // namespace

void report_stock_limits(const RawModel& model, const BodyLayout& layout, bool fitting,
                         bool keeps_tiles) {
    if (!keeps_tiles) {
        warn_clamped(model, layout);
    }
    for (const BodyPart& part : layout.parts) {
        warn_part(model, layout, part, fitting);
    }
    if (layout.parts.size() > STUDIO_MAX_BODY_PARTS) {
        warn_model(model, layout.parts.size(), "body parts", STUDIO_MAX_BODY_PARTS);
    }
    if (layout.textures > STUDIO_MAX_TEXTURES) {
        warn_model(model, layout.textures, "textures", STUDIO_MAX_TEXTURES);
    }
}

void check_part_names(std::span<const BodyLayout> layouts) {
    struct Owner {
        std::size_t model;
        std::size_t part;
    };
    std::unordered_map<std::filesystem::path::string_type, Owner> owners;
    for (std::size_t m = 0; m < layouts.size(); ++m) {
        for (std::size_t k = 0; k < layouts[m].parts.size(); ++k) {
            const std::string& name = layouts[m].parts[k].name;
            const auto [found, added] = owners.try_emplace(file_name_key(name), Owner{m, k});
            const Owner other = found->second;
            if (added || (k == 0 && other.part == 0)) {
                continue;
            }
            throw Error(
                "Cannot write the body parts: " + part_text(layouts[other.model], other.part) +
                " and " + part_text(layouts[m], k) + " would both be written as " + name +
                ".smd; give one of the models another name");
        }
    }
}

} // namespace brushcast
