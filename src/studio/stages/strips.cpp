#include "studio/stages/strips.hpp"

#include "platform/hash_mix.hpp"
#include "platform/open_table.hpp"

#include <algorithm>
#include <bit>
#include <cstddef>
#include <limits>
#include <utility>

// The compiler's searches are linear scans and it walks every run again for every choice.
// The same first-match rules are kept here with a flat hash of corners, edges grouped by
// counting sorts, run lengths walked once and then only cut short, and a max tree over the
// triangles, so that a mesh of many thousand triangles takes a fraction of a second. Models
// hold meshes by the hundred, so the buffers are kept from one mesh to the next.

namespace brushcast {
namespace {

constexpr int max_run_corners = 127;
// Walks stop at this length: every longer run is refused alike, so its exact length never
// matters.
constexpr int too_long_run = max_run_corners + 1;
constexpr std::uint32_t none = std::numeric_limits<std::uint32_t>::max();
constexpr std::uint8_t all_edges_linked = 0b111;
// Buffers grown past this many triangles are dropped after the mesh instead of kept.
constexpr std::size_t kept_triangles = std::size_t{1} << 14U;

// (corner + step) % 3 without a division.
constexpr std::array<std::uint8_t, 5> wrapped = {0, 1, 2, 0, 1};

unsigned next_corner(unsigned corner, unsigned step) {
    return wrapped[corner + step];
}

// The triangle across an edge and which of its own edges it is, packed as triangle * 4 +
// edge, or none.
using TriangleLinks = std::array<std::uint32_t, 3>;

std::uint32_t link_to(std::uint32_t triangle, unsigned edge) {
    return triangle << 2U | edge;
}

std::uint32_t linked_triangle(std::uint32_t link) {
    return link >> 2U;
}

unsigned linked_edge(std::uint32_t link) {
    return link & 3U;
}

std::uint64_t corner_hash(const StripCorner& c) {
    const std::uint64_t record = std::uint64_t{static_cast<std::uint16_t>(c.vertex)} |
                                 std::uint64_t{static_cast<std::uint16_t>(c.normal)} << 16U |
                                 std::uint64_t{static_cast<std::uint16_t>(c.s)} << 32U |
                                 std::uint64_t{static_cast<std::uint16_t>(c.t)} << 48U;
    const std::uint64_t uv = std::uint64_t{c.u_bits} | std::uint64_t{c.v_bits} << 32U;
    return mix(record ^ mix(uv));
}

struct CornerHash {
    std::uint64_t operator()(const StripCorner& corner) const noexcept {
        return corner_hash(corner);
    }
};

// One number per distinct corner, in order of first appearance, indexed by slot (triangle *
// 3 + corner).
class CornerNumbers {
public:
    const std::vector<std::uint32_t>& number(std::span<const StripTriangle> triangles) {
        table_.clear(triangles.size() * 3);
        ids_.resize(triangles.size() * 3);
        std::size_t slot = 0;
        for (const StripTriangle& triangle : triangles) {
            for (const StripCorner& corner : triangle) {
                ids_[slot++] = table_.find_or_add(corner).number;
            }
        }
        return ids_;
    }

    [[nodiscard]] std::uint32_t distinct() const {
        return static_cast<std::uint32_t>(table_.size());
    }

private:
    OpenTable<StripCorner, CornerHash> table_;
    std::vector<std::uint32_t> ids_;
};

// Every (triangle, edge) grouped by its directed edge, ascending inside a group: counting
// sorts by the edge's end and then by its start, over the corner numbers. Entries that can
// never match again are passed over for good, so a whole linking pass is near-linear.
class EdgeTable {
public:
    void build(const std::vector<std::uint32_t>& corner_ids, std::uint32_t corners) {
        const std::size_t slots = corner_ids.size();
        by_end_.resize(slots);
        sort_by_end(corner_ids, corners);
        entries_.resize(slots);
        sort_by_start(corner_ids, corners);
        live_from_.resize(slots);
        for (std::size_t index = 0; index < slots; ++index) {
            live_from_[index] = static_cast<std::uint32_t>(index);
        }
    }

    // The first edge (as triangle * 3 + edge), of a triangle after `after` that is not fully
    // linked, that runs from corner `from` to corner `to`. Triangles only ever gain links and
    // `after` only grows between calls.
    std::uint32_t first_match(std::uint32_t from, std::uint32_t to, std::uint32_t after,
                              const std::vector<std::uint8_t>& linked_edges) {
        const auto begin = entries_.begin() + starts_[from];
        const auto end = entries_.begin() + starts_[from + 1];
        const auto group =
            std::lower_bound(begin, end, to, [](const Entry& entry, std::uint32_t end_corner) {
                return entry.to < end_corner;
            });
        if (group == end || group->to != to) {
            return none;
        }
        std::uint32_t& live = live_from_[static_cast<std::size_t>(group - entries_.begin())];
        const auto last = static_cast<std::uint32_t>(end - entries_.begin());
        for (; live < last && entries_[live].to == to; ++live) {
            const std::uint32_t triangle = entries_[live].slot / 3;
            if (triangle > after && linked_edges[triangle] != all_edges_linked) {
                return entries_[live].slot;
            }
        }
        return none;
    }

private:
    struct Entry {
        std::uint32_t to = 0;
        std::uint32_t slot = 0;
    };

    static std::uint32_t end_of(const std::vector<std::uint32_t>& corner_ids, std::size_t slot) {
        const auto corner = static_cast<unsigned>(slot % 3);
        return corner_ids[slot - corner + next_corner(corner, 1)];
    }

    // Each sort counts into starts_, turns the counts into ends, and fills from the back,
    // the last entry first: the order it sorts from stays within equal keys.
    void count_ends() {
        for (std::size_t key = 1; key < starts_.size(); ++key) {
            starts_[key] += starts_[key - 1];
        }
    }

    void sort_by_end(const std::vector<std::uint32_t>& corner_ids, std::uint32_t corners) {
        starts_.assign(std::size_t{corners} + 1, 0);
        for (std::size_t slot = 0; slot < corner_ids.size(); ++slot) {
            ++starts_[end_of(corner_ids, slot)];
        }
        count_ends();
        for (std::size_t slot = corner_ids.size(); slot-- > 0;) {
            const std::uint32_t to = end_of(corner_ids, slot);
            by_end_[--starts_[to]] = {to, static_cast<std::uint32_t>(slot)};
        }
    }

    void sort_by_start(const std::vector<std::uint32_t>& corner_ids, std::uint32_t corners) {
        std::fill(starts_.begin(), starts_.end(), 0);
        for (const std::uint32_t from : corner_ids) {
            ++starts_[from];
        }
        count_ends();
        for (std::size_t index = by_end_.size(); index-- > 0;) {
            const Entry entry = by_end_[index];
            entries_[--starts_[corner_ids[entry.slot]]] = entry;
        }
        starts_[corners] = static_cast<std::uint32_t>(corner_ids.size());
    }

    std::vector<std::uint32_t> starts_; // per corner: where its edges start in entries_
    std::vector<Entry> by_end_;
    std::vector<Entry> entries_;
    std::vector<std::uint32_t> live_from_; // at a group's first entry: its first live entry
};

// The compiler's neighbours: each unlinked edge takes the first reversed edge of a later
// triangle that still has an unlinked edge, even when that very edge is linked already.
class Neighbours {
public:
    const std::vector<TriangleLinks>& link(const std::vector<std::uint32_t>& corner_ids,
                                           std::uint32_t corners) {
        const std::size_t count = corner_ids.size() / 3;
        edges_.build(corner_ids, corners);
        links_.assign(count, {none, none, none});
        linked_edges_.assign(count, 0);
        for (std::uint32_t i = 0; i < count; ++i) {
            for (unsigned e = 0; e < 3; ++e) {
                if ((linked_edges_[i] & (1U << e)) == 0) {
                    link_edge(corner_ids, i, e);
                }
            }
        }
        return links_;
    }

private:
    void link_edge(const std::vector<std::uint32_t>& corner_ids, std::uint32_t i, unsigned e) {
        const std::size_t base = std::size_t{i} * 3;
        const std::uint32_t match = edges_.first_match(corner_ids[base + next_corner(e, 1)],
                                                       corner_ids[base + e], i, linked_edges_);
        if (match == none) {
            return;
        }
        const std::uint32_t j = match / 3;
        const unsigned k = match % 3;
        links_[i][e] = link_to(j, k);
        links_[j][k] = link_to(i, e);
        linked_edges_[i] |= static_cast<std::uint8_t>(1U << e);
        linked_edges_[j] |= static_cast<std::uint8_t>(1U << k);
    }

    EdgeTable edges_;
    std::vector<TriangleLinks> links_;
    std::vector<std::uint8_t> linked_edges_;
};

// Per triangle, what a run from it can still reach (0 once used), with a search for the next
// triangle that could beat the best run so far.
class PeakTree {
public:
    void reset(std::size_t count, int initial) {
        leaves_ = std::bit_ceil(std::max<std::size_t>(count, 1));
        peaks_.assign(2 * leaves_, 0);
        std::fill_n(peaks_.begin() + static_cast<std::ptrdiff_t>(leaves_), count, initial);
        for (std::size_t node = leaves_ - 1; node > 0; --node) {
            peaks_[node] = std::max(peaks_[2 * node], peaks_[2 * node + 1]);
        }
    }

    void set(std::size_t index, int peak) {
        std::size_t node = leaves_ + index;
        peaks_[node] = static_cast<std::uint8_t>(peak);
        for (node /= 2; node > 0; node /= 2) {
            const std::uint8_t larger = std::max(peaks_[2 * node], peaks_[2 * node + 1]);
            if (peaks_[node] == larger) {
                break; // nothing above changes either
            }
            peaks_[node] = larger;
        }
    }

    // The first index whose peak exceeds `floor` (>= 0), or none, given that no index before
    // `from` has one: most often `from` itself, or none at all.
    [[nodiscard]] std::uint32_t first_above(std::size_t from, int floor) const {
        if (from < leaves_ && peaks_[leaves_ + from] > floor) {
            return static_cast<std::uint32_t>(from);
        }
        std::size_t node = 1;
        if (peaks_[node] <= floor) {
            return none;
        }
        while (node < leaves_) {
            node = 2 * node + static_cast<std::size_t>(peaks_[2 * node] <= floor);
        }
        return static_cast<std::uint32_t>(node - leaves_);
    }

private:
    std::size_t leaves_ = 1;
    std::vector<std::uint8_t> peaks_; // at most too_long_run
};

// A corner of the run being built: which triangle and which of its corners.
struct CornerRef {
    std::uint32_t triangle = 0;
    std::uint8_t corner = 0;
};

struct Run {
    bool fan = false;
    std::vector<CornerRef> corners;
};

// Walks strips and fans over the neighbours, stopping at used triangles and at its own. A
// triangle is in the walk under way when its mark is the walk's stamp; used is above all
// stamps.
class RunTracer {
public:
    void reset(const std::vector<TriangleLinks>& links) {
        links_ = &links;
        marks_.assign(links.size(), 0);
        stamp_ = 0;
    }

    [[nodiscard]] bool used(std::size_t triangle) const { return marks_[triangle] == used_mark; }

    void mark_used(const Run& run) {
        for (const CornerRef& ref : run.corners) {
            marks_[ref.triangle] = used_mark;
        }
    }

    // The run's corner count, or too_long_run when it would be longer than a command allows.
    int length(std::uint32_t start, unsigned start_corner, bool fan) {
        return walk(start, start_corner, fan, [](std::uint32_t, unsigned) {});
    }

    void trace(std::uint32_t start, unsigned start_corner, bool fan, std::vector<CornerRef>& out) {
        out.clear();
        for (unsigned step = 0; step < 3; ++step) {
            out.push_back({start, static_cast<std::uint8_t>(next_corner(start_corner, step))});
        }
        walk(start, start_corner, fan, [&out](std::uint32_t triangle, unsigned corner) {
            out.push_back({triangle, static_cast<std::uint8_t>(corner)});
        });
    }

private:
    static constexpr std::uint32_t used_mark = none;

    template <typename Visit>
    int walk(std::uint32_t triangle, unsigned corner, bool fan, Visit&& visit) {
        const std::uint32_t stamp = ++stamp_;
        marks_[triangle] = stamp;
        int corners = 3;
        while (corners < too_long_run) {
            // A strip with an odd count leaves across edge c + 1, the others across c + 2.
            const unsigned edge = next_corner(corner, fan || corners % 2 == 0 ? 2 : 1);
            const std::uint32_t across = (*links_)[triangle][edge];
            if (across == none || marks_[linked_triangle(across)] >= stamp) {
                break;
            }
            triangle = linked_triangle(across);
            corner = linked_edge(across);
            marks_[triangle] = stamp;
            visit(triangle, next_corner(corner, 2));
            ++corners;
        }
        return corners;
    }

    const std::vector<TriangleLinks>* links_ = nullptr;
    std::vector<std::uint32_t> marks_;
    std::uint32_t stamp_ = 0; // a mesh of n triangles walks about 6n times, far below none
};

// For each edge of each triangle, the edges of other triangles whose link leads across it.
// Links are not always mutual: an edge that was linked again keeps only its newest partner.
class IncomingLinks {
public:
    void build(const std::vector<TriangleLinks>& links) {
        first_.assign(links.size() * 3 + 1, 0);
        for (const TriangleLinks& triangle : links) {
            for (const std::uint32_t link : triangle) {
                if (link != none) {
                    ++first_[slot(link)];
                }
            }
        }
        for (std::size_t index = 1; index < first_.size(); ++index) {
            first_[index] += first_[index - 1];
        }
        // first_ holds where each group ends: filled from the back, the last source first,
        // each group ends up ascending and first_ at its start.
        sources_.resize(first_.back());
        for (std::size_t triangle = links.size(); triangle-- > 0;) {
            for (unsigned edge = 3; edge-- > 0;) {
                const std::uint32_t link = links[triangle][edge];
                if (link != none) {
                    sources_[--first_[slot(link)]] =
                        link_to(static_cast<std::uint32_t>(triangle), edge);
                }
            }
        }
    }

    [[nodiscard]] std::span<const std::uint32_t> into(std::uint32_t triangle, unsigned edge) const {
        const std::size_t index = std::size_t{triangle} * 3 + edge;
        return std::span(sources_).subspan(first_[index], first_[index + 1] - first_[index]);
    }

private:
    static std::size_t slot(std::uint32_t link) {
        return std::size_t{linked_triangle(link)} * 3 + linked_edge(link);
    }

    std::vector<std::uint32_t> first_;
    std::vector<std::uint32_t> sources_; // packed as links are
};

// The six runs from a triangle: strips from corners 0, 1, 2, then fans from corners 0, 1, 2.
constexpr int runs_per_triangle = 6;
using RunLengths = std::array<std::uint8_t, runs_per_triangle>;

int run_index(bool fan, unsigned corner) {
    return (fan ? 3 : 0) + static_cast<int>(corner);
}

// Where a walk stands: in a triangle entered across (or started from) a corner's edge, and
// what decides its next edge: a fan, or a strip with an odd or an even corner count.
enum class WalkKind : std::uint8_t { odd_strip, even_strip, fan };

constexpr std::size_t walk_states_per_triangle = 3 * 3; // corner, kind

struct WalkState {
    std::uint32_t triangle = 0;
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
    void reset(const std::vector<TriangleLinks>& links) {
        const std::size_t count = links.size();
        tracer_.reset(links);
        incoming_.build(links);
        bounds_.reset(count, static_cast<int>(std::min<std::size_t>(count, too_long_run)));
        lengths_.resize(count);
        measured_.assign(count, 0);
        seen_.assign(count * walk_states_per_triangle, 0);
    }

    [[nodiscard]] bool used(std::size_t triangle) const { return tracer_.used(triangle); }

    // Every triangle before the first unused one is used, and every one up to a candidate is
    // no better than the best run so far: no search has to look back.
    const Run& pick(std::size_t first_unused) {
        int best_length = 0;
        auto best_triangle = static_cast<std::uint32_t>(first_unused);
        int best_run = 0;
        for (std::size_t from = first_unused; best_length < max_run_corners;) {
            const std::uint32_t candidate = bounds_.first_above(from, best_length);
            if (candidate == none) {
                break;
            }
            if (measured_[candidate] == 0) {
                measure(candidate);
            }
            const auto [length, run] = longest_fitting(candidate);
            if (length > best_length) {
                best_length = length;
                best_triangle = candidate;
                best_run = run;
            }
            from = std::size_t{candidate} + 1;
        }
        if (best_length == 0) {
            // Every run from here is too long for a command, where the compiler would write a
            // count of 0 and end the list early: the triangle goes alone instead.
            best_.fan = false;
            best_.corners.assign({{best_triangle, 0}, {best_triangle, 1}, {best_triangle, 2}});
        } else {
            best_.fan = best_run >= 3;
            tracer_.trace(best_triangle, static_cast<unsigned>(best_run % 3), best_.fan,
                          best_.corners);
        }
        take(best_);
        return best_;
    }

private:
    // The compiler tries a triangle while its peak, which starts at the triangle count, beats
    // the best run. Once measured, the longest run that fits decides instead: runs only get
    // shorter, so the peak is never below it, and any other try would change nothing.
    void measure(std::size_t triangle) {
        const auto start = static_cast<std::uint32_t>(triangle);
        for (const bool fan : {false, true}) {
            for (unsigned corner = 0; corner < 3; ++corner) {
                lengths_[triangle][run_index(fan, corner)] =
                    static_cast<std::uint8_t>(tracer_.length(start, corner, fan));
            }
        }
        measured_[triangle] = 1;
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
            bounds_.set(ref.triangle, 0);
        }
        for (std::size_t index = 2; index < run.corners.size(); ++index) {
            shorten_runs_into(run.corners[index].triangle);
        }
    }

    // Every walk that would step into the now used triangle within a command's length stops
    // one step before it: visit those walks backwards, nearest first.
    void shorten_runs_into(std::uint32_t used_triangle) {
        frontier_.clear();
        for (unsigned edge = 0; edge < 3; ++edge) {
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

    static std::size_t seen_index(std::uint32_t triangle, unsigned corner, WalkKind kind) {
        return std::size_t{triangle} * walk_states_per_triangle + std::size_t{corner} * 3 +
               static_cast<std::size_t>(kind);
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
    void add_walks_into(std::uint32_t triangle, unsigned edge, WalkKind kind, int steps) {
        for (const std::uint32_t source : incoming_.into(triangle, edge)) {
            const std::uint32_t from = linked_triangle(source);
            if (tracer_.used(from)) {
                continue; // walks through it stop there already
            }
            // A strip with an odd count leaves across edge c + 1, the others across c + 2.
            const unsigned corner =
                next_corner(linked_edge(source), kind == WalkKind::odd_strip ? 2 : 1);
            std::uint8_t& seen = seen_[seen_index(from, corner, kind)];
            if (seen == 0) {
                seen = 1;
                frontier_.push_back({from, static_cast<std::uint8_t>(corner), kind,
                                     static_cast<std::uint8_t>(steps)});
            }
        }
    }

    // A run starts with three corners, an odd count: a state of a fan or an odd strip may be
    // the start of a run, which now ends just before the used triangle.
    void shorten_run_from(const WalkState& state) {
        if (state.kind == WalkKind::even_strip || measured_[state.triangle] == 0) {
            return;
        }
        std::uint8_t& length =
            lengths_[state.triangle][run_index(state.kind == WalkKind::fan, state.corner)];
        const auto shortened = static_cast<std::uint8_t>(2 + state.steps_to_used);
        if (shortened < length) {
            length = shortened;
            bounds_.set(state.triangle, longest_fitting(state.triangle).first);
        }
    }

    RunTracer tracer_;
    IncomingLinks incoming_;
    PeakTree bounds_;
    std::vector<RunLengths> lengths_; // capped at too_long_run
    std::vector<std::uint8_t> measured_;
    std::vector<std::uint8_t> seen_; // per (triangle, corner, kind), while cutting runs short
    std::vector<WalkState> frontier_;
    Run best_;
};

void append_run(const Run& run, std::span<const StripTriangle> triangles,
                std::vector<std::int16_t>& commands) {
    const auto length = static_cast<std::int16_t>(run.corners.size());
    commands.push_back(run.fan ? static_cast<std::int16_t>(-length) : length);
    for (const CornerRef& ref : run.corners) {
        const StripCorner& corner = triangles[ref.triangle][ref.corner];
        commands.insert(commands.end(), {corner.vertex, corner.normal, corner.s, corner.t});
    }
}

// Everything a mesh needs on the way, kept for the next mesh.
struct Workspace {
    CornerNumbers numbers;
    Neighbours neighbours;
    RunPicker picker;
    std::vector<std::int16_t> commands;
};

void write_runs(std::span<const StripTriangle> triangles, Workspace& work) {
    const std::vector<std::uint32_t>& corner_ids = work.numbers.number(triangles);
    work.picker.reset(work.neighbours.link(corner_ids, work.numbers.distinct()));
    std::size_t first_unused = 0;
    while (true) {
        while (first_unused < triangles.size() && work.picker.used(first_unused)) {
            ++first_unused;
        }
        if (first_unused == triangles.size()) {
            return;
        }
        // The best run need not hold the first unused triangle: it is tried again next.
        append_run(work.picker.pick(first_unused), triangles, work.commands);
    }
}

} // namespace

std::vector<std::int16_t> build_command_list(std::span<const StripTriangle> triangles) {
    thread_local Workspace work;
    work.commands.clear();
    if (!triangles.empty()) {
        write_runs(triangles, work);
    }
    work.commands.push_back(0);
    std::vector<std::int16_t> commands(work.commands.begin(), work.commands.end());
    if (triangles.size() > kept_triangles) {
        work = Workspace{};
    }
    return commands;
}

} // namespace brushcast
