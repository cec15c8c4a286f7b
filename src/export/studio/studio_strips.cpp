#include "export/studio/studio_strips.hpp"

#include "platform/hash_mix.hpp"

#include <algorithm>
#include <cstddef>
#include <limits>
#include <unordered_map>
#include <utility>

// The compiler's searches are linear scans and it walks every run again for every choice.
// The same first-match rules are kept here with a hash of corners, sorted edge lists, run
// lengths walked once and then only cut short, and a max tree over the triangles, so that a
// mesh of many thousand triangles takes a fraction of a second.

namespace brushcast {
namespace {

constexpr int max_run_corners = 127;
// Walks stop at this length: every longer run is refused alike, so its exact length never
// matters.
constexpr int too_long_run = max_run_corners + 1;
constexpr std::int32_t no_triangle = -1;
constexpr std::uint8_t all_edges_linked = 0b111;

int next_corner(int corner, int step) {
    return (corner + step) % 3;
}

// The triangle across an edge, and which of its own edges it is.
struct EdgeLink {
    std::int32_t triangle = no_triangle;
    std::uint8_t edge = 0;
};
using TriangleLinks = std::array<EdgeLink, 3>;

// A corner of the run being built: which triangle and which of its corners.
struct CornerRef {
    std::int32_t triangle = 0;
    std::uint8_t corner = 0;
};

struct CornerHash {
    std::size_t operator()(const StripCorner& c) const noexcept {
        const std::uint64_t record = std::uint64_t{static_cast<std::uint16_t>(c.vertex)} |
                                     std::uint64_t{static_cast<std::uint16_t>(c.normal)} << 16U |
                                     std::uint64_t{static_cast<std::uint16_t>(c.s)} << 32U |
                                     std::uint64_t{static_cast<std::uint16_t>(c.t)} << 48U;
        const std::uint64_t uv = std::uint64_t{c.u_bits} | std::uint64_t{c.v_bits} << 32U;
        return static_cast<std::size_t>(mix(record ^ mix(uv)));
    }
};

// One number per distinct corner, indexed by triangle * 3 + corner.
std::vector<std::uint32_t> number_corners(std::span<const StripTriangle> triangles) {
    std::unordered_map<StripCorner, std::uint32_t, CornerHash> numbers;
    numbers.reserve(triangles.size() * 3);
    std::vector<std::uint32_t> ids;
    ids.reserve(triangles.size() * 3);
    for (const StripTriangle& triangle : triangles) {
        for (const StripCorner& corner : triangle) {
            const auto next_id = static_cast<std::uint32_t>(numbers.size());
            ids.push_back(numbers.try_emplace(corner, next_id).first->second);
        }
    }
    return ids;
}

std::uint64_t directed_edge(std::uint32_t from, std::uint32_t to) {
    return std::uint64_t{from} << 32U | to;
}

// Every (triangle, edge) grouped by its directed edge, ascending inside a group. Entries that
// can never match again are passed over for good, so a whole linking pass is near-linear.
class EdgeTable {
public:
    explicit EdgeTable(const std::vector<std::uint32_t>& corner_ids) {
        const std::size_t slots = corner_ids.size();
        entries_.reserve(slots);
        for (std::size_t slot = 0; slot < slots; ++slot) {
            const std::size_t base = slot - slot % 3;
            const std::uint32_t to = corner_ids[base + (slot + 1) % 3];
            entries_.push_back({directed_edge(corner_ids[slot], to), slot});
        }
        std::sort(entries_.begin(), entries_.end());
        live_from_.resize(slots);
        for (std::size_t index = 0; index < slots; ++index) {
            live_from_[index] = index;
        }
    }

    // The first edge, of a triangle after `after` that is not fully linked, that runs along
    // `edge`. Triangles only ever gain links and `after` only grows between calls.
    EdgeLink first_match(std::uint64_t edge, std::int32_t after,
                         const std::vector<std::uint8_t>& linked_edges) {
        const auto group =
            std::lower_bound(entries_.begin(), entries_.end(), std::pair{edge, std::size_t{0}});
        if (group == entries_.end() || group->first != edge) {
            return {};
        }
        std::size_t& live = live_from_[static_cast<std::size_t>(group - entries_.begin())];
        for (; live < entries_.size() && entries_[live].first == edge; ++live) {
            const auto triangle = static_cast<std::int32_t>(entries_[live].second / 3);
            if (triangle > after && linked_edges[entries_[live].second / 3] != all_edges_linked) {
                return {triangle, static_cast<std::uint8_t>(entries_[live].second % 3)};
            }
        }
        return {};
    }

private:
    std::vector<std::pair<std::uint64_t, std::size_t>> entries_; // (edge, triangle * 3 + edge)
    std::vector<std::size_t> live_from_; // at a group's first entry: its first live entry
};

// The compiler's neighbours: each unlinked edge takes the first reversed edge of a later
// triangle that still has an unlinked edge, even when that very edge is linked already.
std::vector<TriangleLinks> link_neighbours(const std::vector<std::uint32_t>& corner_ids) {
    const std::size_t count = corner_ids.size() / 3;
    EdgeTable edges(corner_ids);
    std::vector<TriangleLinks> links(count);
    std::vector<std::uint8_t> linked_edges(count, 0);
    for (std::size_t i = 0; i < count; ++i) {
        for (int e = 0; e < 3; ++e) {
            if ((linked_edges[i] & (1U << e)) != 0) {
                continue;
            }
            const std::uint64_t reversed =
                directed_edge(corner_ids[i * 3 + next_corner(e, 1)], corner_ids[i * 3 + e]);
            const EdgeLink match =
                edges.first_match(reversed, static_cast<std::int32_t>(i), linked_edges);
            if (match.triangle == no_triangle) {
                continue;
            }
            const auto j = static_cast<std::size_t>(match.triangle);
            links[i][e] = match;
            links[j][match.edge] = {static_cast<std::int32_t>(i), static_cast<std::uint8_t>(e)};
            linked_edges[i] |= static_cast<std::uint8_t>(1U << e);
            linked_edges[j] |= static_cast<std::uint8_t>(1U << match.edge);
        }
    }
    return links;
}

// Per triangle, what a run from it can still reach (0 once used), with a search for the next
// triangle that could beat the best run so far.
class PeakTree {
public:
    PeakTree(std::size_t count, int initial) : leaves_(1) {
        while (leaves_ < count) {
            leaves_ *= 2;
        }
        peaks_.assign(2 * leaves_, 0);
        std::fill_n(peaks_.begin() + static_cast<std::ptrdiff_t>(leaves_), count, initial);
        for (std::size_t node = leaves_ - 1; node > 0; --node) {
            peaks_[node] = std::max(peaks_[2 * node], peaks_[2 * node + 1]);
        }
    }

    void set(std::size_t index, int peak) {
        std::size_t node = leaves_ + index;
        peaks_[node] = peak;
        for (node /= 2; node > 0; node /= 2) {
            const int larger = std::max(peaks_[2 * node], peaks_[2 * node + 1]);
            if (peaks_[node] == larger) {
                break; // nothing above changes either
            }
            peaks_[node] = larger;
        }
    }

    static constexpr std::size_t none = std::numeric_limits<std::size_t>::max();

    // The first index from `from` on whose peak exceeds `floor`, or none.
    [[nodiscard]] std::size_t first_above(std::size_t from, int floor) const {
        return search(1, 0, leaves_, from, floor);
    }

private:
    [[nodiscard]] std::size_t search(std::size_t node, std::size_t begin, std::size_t end,
                                     std::size_t from, int floor) const {
        if (end <= from || peaks_[node] <= floor) {
            return none;
        }
        if (end - begin == 1) {
            return begin;
        }
        const std::size_t middle = begin + (end - begin) / 2;
        const std::size_t left = search(2 * node, begin, middle, from, floor);
        return left != none ? left : search(2 * node + 1, middle, end, from, floor);
    }

    std::size_t leaves_;
    std::vector<int> peaks_;
};

struct Run {
    bool fan = false;
    std::vector<CornerRef> corners;
};

// Walks strips and fans over the neighbours, stopping at used triangles and at its own.
class RunTracer {
public:
    explicit RunTracer(const std::vector<TriangleLinks>& links)
        : links_(links), used_(links.size(), 0), in_run_(links.size(), 0) {}

    [[nodiscard]] bool used(std::size_t triangle) const { return used_[triangle] != 0; }

    void mark_used(const Run& run) {
        for (const CornerRef& ref : run.corners) {
            used_[static_cast<std::size_t>(ref.triangle)] = 1;
        }
    }

    // The run's corner count, or too_long_run when it would be longer than a command allows.
    int trace(std::int32_t start, int start_corner, bool fan, std::vector<CornerRef>& corners) {
        corners.clear();
        for (int step = 0; step < 3; ++step) {
            corners.push_back({start, static_cast<std::uint8_t>(next_corner(start_corner, step))});
        }
        in_run_[static_cast<std::size_t>(start)] = 1;
        std::int32_t triangle = start;
        int corner = start_corner;
        while (corners.size() < static_cast<std::size_t>(too_long_run)) {
            const bool odd = corners.size() % 2 == 1;
            const int edge = next_corner(corner, fan || !odd ? 2 : 1);
            const EdgeLink across = links_[static_cast<std::size_t>(triangle)][edge];
            if (across.triangle == no_triangle ||
                used_[static_cast<std::size_t>(across.triangle)] ||
                in_run_[static_cast<std::size_t>(across.triangle)]) {
                break;
            }
            corners.push_back(
                {across.triangle, static_cast<std::uint8_t>(next_corner(across.edge, 2))});
            in_run_[static_cast<std::size_t>(across.triangle)] = 1;
            triangle = across.triangle;
            corner = across.edge;
        }
        for (const CornerRef& ref : corners) {
            in_run_[static_cast<std::size_t>(ref.triangle)] = 0;
        }
        return static_cast<int>(corners.size());
    }

private:
    const std::vector<TriangleLinks>& links_;
    std::vector<std::uint8_t> used_; // bytes, not bits: these are read on every step
    std::vector<std::uint8_t> in_run_;
};

// For each edge of each triangle, the edges of other triangles whose link leads across it.
// Links are not always mutual: an edge that was linked again keeps only its newest partner.
class IncomingLinks {
public:
    explicit IncomingLinks(const std::vector<TriangleLinks>& links)
        : first_(links.size() * 3 + 1, 0) {
        for (const TriangleLinks& triangle : links) {
            for (const EdgeLink& link : triangle) {
                if (link.triangle != no_triangle) {
                    ++first_[slot(link) + 1];
                }
            }
        }
        for (std::size_t index = 1; index < first_.size(); ++index) {
            first_[index] += first_[index - 1];
        }
        sources_.resize(first_.back());
        std::vector<std::size_t> filled(first_.begin(), first_.end() - 1);
        for (std::size_t triangle = 0; triangle < links.size(); ++triangle) {
            for (std::uint8_t edge = 0; edge < 3; ++edge) {
                const EdgeLink& link = links[triangle][edge];
                if (link.triangle != no_triangle) {
                    sources_[filled[slot(link)]++] = {static_cast<std::int32_t>(triangle), edge};
                }
            }
        }
    }

    [[nodiscard]] std::span<const EdgeLink> into(std::int32_t triangle, int edge) const {
        const std::size_t index = static_cast<std::size_t>(triangle) * 3 + edge;
        return std::span(sources_).subspan(first_[index], first_[index + 1] - first_[index]);
    }

private:
    static std::size_t slot(const EdgeLink& link) {
        return static_cast<std::size_t>(link.triangle) * 3 + link.edge;
    }

    std::vector<std::size_t> first_;
    std::vector<EdgeLink> sources_;
};

// The six runs from a triangle: strips from corners 0, 1, 2, then fans from corners 0, 1, 2.
constexpr int runs_per_triangle = 6;
using RunLengths = std::array<std::uint8_t, runs_per_triangle>;

int run_index(bool fan, int corner) {
    return (fan ? 3 : 0) + corner;
}

// Where a walk stands: in a triangle entered across (or started from) a corner's edge, and
// what decides its next edge: a fan, or a strip with an odd or an even corner count.
enum class WalkKind : std::uint8_t { odd_strip, even_strip, fan };

constexpr std::size_t walk_states_per_triangle = 3 * 3; // corner, kind

struct WalkState {
    std::int32_t triangle = 0;
    std::uint8_t corner = 0;
    WalkKind kind = WalkKind::fan;
    std::uint8_t steps_to_used = 0;
};

// The compiler's greedy choice: from the first unused triangle on, the first longest run
// that fits a command. The compiler walks every run again each time; here each triangle's
// six runs are walked once, and when triangles become used the runs that reach them are cut
// short by walking the links backwards: a run only ever stops earlier than before.
class RunPicker {
public:
    explicit RunPicker(const std::vector<TriangleLinks>& links)
        : tracer_(links), incoming_(links),
          bounds_(links.size(),
                  static_cast<int>(std::min<std::size_t>(links.size(), too_long_run))),
          lengths_(links.size()), measured_(links.size(), false),
          seen_(links.size() * walk_states_per_triangle, 0) {}

    [[nodiscard]] bool used(std::size_t triangle) const { return tracer_.used(triangle); }

    const Run& pick(std::size_t first_unused) {
        int best_length = 0;
        std::size_t best_triangle = first_unused;
        int best_run = 0;
        for (std::size_t candidate = first_unused; best_length < max_run_corners; ++candidate) {
            candidate = bounds_.first_above(candidate, best_length);
            if (candidate == PeakTree::none) {
                break;
            }
            if (!measured_[candidate]) {
                measure(candidate);
            }
            const auto [length, run] = longest_fitting(candidate);
            if (length > best_length) {
                best_length = length;
                best_triangle = candidate;
                best_run = run;
            }
        }
        const auto start = static_cast<std::int32_t>(best_triangle);
        if (best_length == 0) {
            // Every run from here is too long for a command, where the compiler would write a
            // count of 0 and end the list early: the triangle goes alone instead.
            best_ = {false, {{start, 0}, {start, 1}, {start, 2}}};
        } else {
            best_.fan = best_run >= 3;
            tracer_.trace(start, best_run % 3, best_.fan, best_.corners);
        }
        take(best_);
        return best_;
    }

private:
    // The compiler tries a triangle while its peak, which starts at the triangle count, beats
    // the best run. Once measured, the longest run that fits decides instead: runs only get
    // shorter, so the peak is never below it, and any other try would change nothing.
    void measure(std::size_t triangle) {
        for (const bool fan : {false, true}) {
            for (int corner = 0; corner < 3; ++corner) {
                const int length =
                    tracer_.trace(static_cast<std::int32_t>(triangle), corner, fan, scratch_);
                lengths_[triangle][run_index(fan, corner)] = static_cast<std::uint8_t>(length);
            }
        }
        measured_[triangle] = true;
        bounds_.set(triangle, longest_fitting(triangle).first);
    }

    // The longest run that fits a command, and the first of the six runs that has it.
    [[nodiscard]] std::pair<int, int> longest_fitting(std::size_t triangle) const {
        std::pair<int, int> longest{0, 0};
        for (int run = 0; run < runs_per_triangle; ++run) {
            const int length = lengths_[triangle][run];
            if (length <= max_run_corners && length > longest.first) {
                longest = {length, run};
            }
        }
        return longest;
    }

    void take(const Run& run) {
        tracer_.mark_used(run);
        for (const CornerRef& ref : run.corners) {
            bounds_.set(static_cast<std::size_t>(ref.triangle), 0);
        }
        for (std::size_t index = 2; index < run.corners.size(); ++index) {
            shorten_runs_into(run.corners[index].triangle);
        }
    }

    // Every walk that would step into the now used triangle within a command's length stops
    // one step before it: visit those walks backwards, nearest first.
    void shorten_runs_into(std::int32_t used_triangle) {
        frontier_.clear();
        for (int edge = 0; edge < 3; ++edge) {
            for (const WalkKind kind : {WalkKind::odd_strip, WalkKind::even_strip, WalkKind::fan}) {
                add_walks_into(used_triangle, edge, kind, 1);
            }
        }
        for (std::size_t next = 0; next < frontier_.size(); ++next) {
            const WalkState state = frontier_[next];
            shorten_run_from(state);
            if (state.steps_to_used < max_run_corners - 2) {
                add_walks_into(state.triangle, state.corner, before(state.kind),
                               state.steps_to_used + 1);
            }
        }
        for (const WalkState& state : frontier_) {
            seen_[seen_index(state.triangle, state.corner, state.kind)] = 0;
        }
    }

    static std::size_t seen_index(std::int32_t triangle, int corner, WalkKind kind) {
        return static_cast<std::size_t>(triangle) * walk_states_per_triangle +
               static_cast<std::size_t>(corner) * 3 + static_cast<std::size_t>(kind);
    }

    static WalkKind before(WalkKind kind) {
        switch (kind) {
        case WalkKind::odd_strip:
            return WalkKind::even_strip;
        case WalkKind::even_strip:
            return WalkKind::odd_strip;
        case WalkKind::fan:
            break;
        }
        return WalkKind::fan;
    }

    // The states of `kind` whose next step crosses into `triangle` across its edge `edge`.
    void add_walks_into(std::int32_t triangle, int edge, WalkKind kind, int steps) {
        for (const EdgeLink& source : incoming_.into(triangle, edge)) {
            if (tracer_.used(static_cast<std::size_t>(source.triangle))) {
                continue; // walks through it stop there already
            }
            // A strip with an odd count leaves across edge c + 1, the others across c + 2.
            const int corner = next_corner(source.edge, kind == WalkKind::odd_strip ? 2 : 1);
            const std::size_t key = seen_index(source.triangle, corner, kind);
            if (seen_[key] == 0) {
                seen_[key] = 1;
                frontier_.push_back({source.triangle, static_cast<std::uint8_t>(corner), kind,
                                     static_cast<std::uint8_t>(steps)});
            }
        }
    }

    // A run starts with three corners, an odd count: a state of a fan or an odd strip may be
    // the start of a run, which now ends just before the used triangle.
    void shorten_run_from(const WalkState& state) {
        const auto triangle = static_cast<std::size_t>(state.triangle);
        if (state.kind == WalkKind::even_strip || !measured_[triangle]) {
            return;
        }
        std::uint8_t& length =
            lengths_[triangle][run_index(state.kind == WalkKind::fan, state.corner)];
        const auto shortened = static_cast<std::uint8_t>(2 + state.steps_to_used);
        if (shortened < length) {
            length = shortened;
            bounds_.set(triangle, longest_fitting(triangle).first);
        }
    }

    RunTracer tracer_;
    IncomingLinks incoming_;
    PeakTree bounds_;
    std::vector<RunLengths> lengths_; // capped at too_long_run
    std::vector<bool> measured_;
    std::vector<std::uint8_t> seen_; // per (triangle, corner, kind), while cutting runs short
    std::vector<WalkState> frontier_;
    std::vector<CornerRef> scratch_;
    Run best_;
};

void append_run(const Run& run, std::span<const StripTriangle> triangles,
                std::vector<std::int16_t>& commands) {
    const auto length = static_cast<std::int16_t>(run.corners.size());
    commands.push_back(run.fan ? static_cast<std::int16_t>(-length) : length);
    for (const CornerRef& ref : run.corners) {
        const StripCorner& corner = triangles[static_cast<std::size_t>(ref.triangle)][ref.corner];
        commands.insert(commands.end(), {corner.vertex, corner.normal, corner.s, corner.t});
    }
}

} // namespace

std::vector<std::int16_t> build_command_list(std::span<const StripTriangle> triangles) {
    std::vector<std::int16_t> commands;
    if (!triangles.empty()) {
        const std::vector<TriangleLinks> links = link_neighbours(number_corners(triangles));
        RunPicker picker(links);
        std::size_t first_unused = 0;
        while (true) {
            while (first_unused < triangles.size() && picker.used(first_unused)) {
                ++first_unused;
            }
            if (first_unused == triangles.size()) {
                break;
            }
            // The best run need not hold the first unused triangle: it is tried again next.
            append_run(picker.pick(first_unused), triangles, commands);
        }
    }
    commands.push_back(0);
    return commands;
}

} // namespace brushcast
