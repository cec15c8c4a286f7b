// The triangle files of a studio model, read with the model compiler's rules. Brushcast's own
// lines ("%d" and "%.6f" numbers) take a quick path; any other line is read field by field.

#include "studio/smd_reader.hpp"

#include "platform/errors.hpp"
#include "platform/open_table.hpp"
#include "platform/recent_cache.hpp"
#include "platform/text.hpp"
#include "studio/c_numbers.hpp"
#include "studio/limits.hpp"
#include "studio/reader_text.hpp"

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>
#include <functional>
#include <optional>
#include <span>
#include <string>

namespace brushcast {
namespace {

// A cursor over the numbers of one line as "%d" and "%.6f" write them, for the lines of
// Brushcast's own files; anything else makes it fail, and the caller reads the line the
// general way (with its messages).
class QuickNumbers {
public:
    // `readable` is where the bytes that may be read end (the text's end, past the line).
    QuickNumbers(std::string_view line, const char* readable) noexcept
        : at_(line.data()), end_(line.data() + line.size()), readable_(readable) {}

    bool integer(int& out) noexcept {
        skip_blanks();
        const char* start = at_;
        int value = 0;
        while (at_ < end_ && is_decimal_digit(*at_) && at_ - start < 6) {
            value = value * 10 + (*at_++ - '0');
        }
        out = value;
        return at_ > start && ends_field();
    }

    bool six_decimal(float& out) noexcept {
        skip_blanks();
        const bool negative = at_ < end_ && *at_ == '-';
        at_ += negative ? 1 : 0;
        std::uint64_t millionths = 0;
        const char* whole = at_;
        while (at_ < end_ && is_decimal_digit(*at_)) {
            millionths = millionths * 10 + static_cast<std::uint64_t>(*at_++ - '0');
        }
        const auto whole_digits = static_cast<std::size_t>(at_ - whole);
        if (whole_digits == 0 || whole_digits + SIX_DECIMALS > MAX_EXACT_DIGITS ||
            end_ - at_ < static_cast<std::ptrdiff_t>(SIX_DECIMALS + 1) || *at_ != '.') {
            return false;
        }
        ++at_;
        const std::optional<std::uint64_t> fraction = six_digits();
        if (!fraction) {
            return false;
        }
        at_ += SIX_DECIMALS;
        millionths = millionths * 1000000 + *fraction;
        const std::optional<float> value = six_decimal_float(millionths, negative);
        if (!value || !ends_field()) {
            return false;
        }
        out = *value;
        return true;
    }

    [[nodiscard]] bool only_blanks_left() noexcept {
        skip_blanks();
        return at_ == end_;
    }

private:
    // The six digits at the cursor, eight bytes at a time where eight can be read: the six
    // moved up behind two '0's and added up pairwise, then by fours, then by eights.
    [[nodiscard]] std::optional<std::uint64_t> six_digits() const noexcept {
        if (readable_ - at_ < 8) {
            std::uint64_t value = 0;
            for (std::size_t k = 0; k < SIX_DECIMALS; ++k) {
                if (!is_decimal_digit(at_[k])) {
                    return std::nullopt;
                }
                value = value * 10 + static_cast<std::uint64_t>(at_[k] - '0');
            }
            return value;
        }
        std::uint64_t bytes = 0; // the first byte lowest
        if constexpr (std::endian::native == std::endian::little) {
            std::memcpy(&bytes, at_, sizeof bytes);
        } else {
            for (std::size_t k = 0; k < 8; ++k) {
                bytes |= std::uint64_t{static_cast<unsigned char>(at_[k])} << (8 * k);
            }
        }
        bytes = (bytes << 16U) | 0x3030U;
        constexpr std::uint64_t HIGH_NIBBLES = 0xF0F0F0F0F0F0F0F0U;
        if (((bytes & HIGH_NIBBLES) | (((bytes + 0x0606060606060606U) & HIGH_NIBBLES) >> 4U)) !=
            0x3333333333333333U) {
            return std::nullopt;
        }
        bytes = ((bytes & 0x0F0F0F0F0F0F0F0FU) * 2561U) >> 8U;
        bytes = ((bytes & 0x00FF00FF00FF00FFU) * 6553601U) >> 16U;
        return ((bytes & 0x0000FFFF0000FFFFU) * 42949672960001U) >> 32U;
    }

    void skip_blanks() noexcept {
        while (at_ < end_ && (*at_ == ' ' || *at_ == '\t')) {
            ++at_;
        }
    }
    [[nodiscard]] bool ends_field() const noexcept {
        return at_ == end_ || *at_ == ' ' || *at_ == '\t';
    }

    const char* at_;
    const char* end_;
    const char* readable_;
};

// The lines of a text: each ends at LF, and a CR right before its end is dropped.
class SmdLines {
public:
    explicit SmdLines(std::string_view text) : text_(text) {}

    bool next(std::string_view& line) {
        if (pos_ >= text_.size()) {
            return false;
        }
        const std::size_t end = std::min(text_.find('\n', pos_), text_.size());
        line = text_.substr(pos_, end - pos_);
        if (!line.empty() && line.back() == '\r') {
            line.remove_suffix(1);
        }
        pos_ = end + 1;
        ++number_;
        return true;
    }
    [[nodiscard]] std::size_t number() const noexcept { return number_; }
    // The text not read yet.
    [[nodiscard]] std::string_view rest() const noexcept {
        return text_.substr(std::min(pos_, text_.size()));
    }

private:
    std::string_view text_;
    std::size_t pos_ = 0;
    std::size_t number_ = 0;
};

// The first whitespace-separated word of a line ("" for a blank line).
[[nodiscard]] std::string_view first_word(std::string_view line) noexcept {
    std::size_t start = 0;
    while (start < line.size() && is_space(line[start])) {
        ++start;
    }
    std::size_t end = start;
    while (end < line.size() && !is_space(line[end])) {
        ++end;
    }
    return line.substr(start, end - start);
}

// The line with its trailing bytes outside printable ASCII (33 to 126) removed.
[[nodiscard]] std::string_view without_trailing_unprintable(std::string_view line) noexcept {
    while (!line.empty() && !(line.back() >= 33 && line.back() <= 126)) {
        line.remove_suffix(1);
    }
    return line;
}

[[nodiscard]] bool ends_with_bmp(std::string_view name) noexcept {
    return name.size() >= 4 && lowers_to(name.substr(name.size() - 4), ".bmp");
}

// A slot for a corner line by its length and a few of its bytes; the whole line is compared.
struct LineHash {
    std::size_t operator()(std::string_view line) const noexcept {
        std::uint64_t key = line.size();
        if (line.size() >= 8) {
            for (const std::size_t at : {std::size_t{0}, line.size() / 2 - 4, line.size() - 8}) {
                std::uint64_t bytes = 0;
                std::memcpy(&bytes, line.data() + at, sizeof bytes);
                key = (key ^ bytes) * 0x9E3779B97F4A7C15U;
            }
        }
        return static_cast<std::size_t>((key ^ (key >> 29U)) * 0xBF58476D1CE4E5B9U >> 56U);
    }
};

class SmdParser {
public:
    SmdParser(std::string_view text, std::string_view source)
        : lines_(text), text_end_(text.data() + text.size()), source_(source) {}

    SmdFile run() {
        bool has_version = false;
        std::string_view line;
        while (lines_.next(line)) {
            const std::string_view word = first_word(line);
            if (word.empty()) {
                continue;
            }
            if (!has_version && word != "version") {
                fail("the file must start with 'version 1', not " + quoted(line));
            }
            if (word == "version") {
                read_version(line);
                has_version = true;
            } else if (word == "nodes") {
                read_nodes();
            } else if (word == "skeleton") {
                read_skeleton();
            } else if (word == "triangles") {
                read_triangles();
            }
            // Any other line: the compiler reports "unknown studio command" and goes on.
        }
        if (!has_version) {
            throw ParseError(std::string(source_) + ": no 'version 1' line (the file is empty)");
        }
        return std::move(file_);
    }

private:
    static constexpr std::size_t CORNER_FIELDS = 9;
    static constexpr std::size_t POSE_FIELDS = 7;

    [[noreturn]] void fail(std::string_view what) const {
        fail_at_line(source_, lines_.number(), what);
    }

    // Splits a line into `fields`, as far as they reach; returns how many the line has.
    static std::size_t split(std::string_view line, std::span<std::string_view> fields) {
        return split_whitespace(line, fields);
    }

    void check(FieldStatus status, std::string_view field, std::string_view what) const {
        if (status == FieldStatus::NotNumber) {
            fail(std::string(what) + " " + quoted(field) + " is not a number");
        }
        if (status == FieldStatus::OutOfRange) {
            fail(std::string(what) + " " + quoted(field) + " is out of range");
        }
    }
    [[nodiscard]] int integer(std::string_view field, std::string_view what) const {
        int value = 0;
        check(read_int_field(field, value), field, what);
        return value;
    }
    [[nodiscard]] float real(std::string_view field, std::string_view what) const {
        float value = 0.0F;
        check(read_float_field(field, value), field, what);
        return value;
    }
    [[nodiscard]] int bone(std::string_view field) const {
        const int index = integer(field, "bone");
        if (index < 0 || static_cast<std::size_t>(index) >= file_.nodes.size()) {
            fail("bone " + std::to_string(index) + " names no node (the file has " +
                 std::to_string(file_.nodes.size()) + ")");
        }
        return index;
    }
    [[nodiscard]] Float3 vector(std::span<const std::string_view> fields,
                                std::string_view what) const {
        return {real(fields[0], what), real(fields[1], what), real(fields[2], what)};
    }

    void read_version(std::string_view line) {
        std::array<std::string_view, 2> fields;
        if (split(line, fields) < 2) {
            fail("'version' needs a number");
        }
        if (const int version = integer(fields[1], "version"); version != 1) {
            fail("version " + std::to_string(version) + " (only version 1 is read)");
        }
    }

    void read_nodes() {
        if (!file_.nodes.empty()) {
            fail("a second 'nodes' block");
        }
        std::string_view line;
        while (lines_.next(line)) {
            const std::string_view word = first_word(line);
            if (word == "end") {
                return;
            }
            if (!word.empty()) {
                read_node(line);
            }
        }
    }

    // INDEX "NAME" PARENT
    void read_node(std::string_view line) {
        const std::size_t open = line.find('"');
        const std::size_t close = open == std::string_view::npos ? open : line.find('"', open + 1);
        if (close == std::string_view::npos) {
            fail("a node line is INDEX \"NAME\" PARENT, not " + quoted(line));
        }
        const int index = integer(trim(line.substr(0, open)), "node index");
        if (index < 0 || static_cast<std::size_t>(index) != file_.nodes.size()) {
            fail("node " + std::to_string(index) + " where node " +
                 std::to_string(file_.nodes.size()) + " comes next");
        }
        const std::string_view name = line.substr(open + 1, close - open - 1);
        if (name.empty()) {
            fail("node " + std::to_string(index) + " has an empty name");
        }
        const std::string_view parent_field = first_word(line.substr(close + 1));
        if (parent_field.empty()) {
            fail("node " + std::to_string(index) + " has no parent");
        }
        const int parent = integer(parent_field, "parent");
        if (parent < -1 || parent >= index) {
            fail("node " + std::to_string(index) + " has parent " + std::to_string(parent) +
                 " (a parent comes before its child, -1 for none)");
        }
        file_.nodes.push_back(SmdNode{std::string(name), parent});
    }

    void read_skeleton() {
        std::string_view line;
        bool has_frame = false;
        std::array<std::string_view, POSE_FIELDS> fields;
        while (lines_.next(line)) {
            const std::size_t count = split(line, fields);
            if (count == 0) {
                continue;
            }
            if (fields[0] == "end") {
                return;
            }
            if (fields[0] == "time") {
                if (count < 2) {
                    fail("'time' needs a number");
                }
                file_.skeleton.push_back(SmdFrame{integer(fields[1], "time"), {}});
                has_frame = true;
                continue;
            }
            if (count < POSE_FIELDS) {
                fail("a bone line is BONE X Y Z RX RY RZ, not " + quoted(line));
            }
            if (!has_frame) {
                fail("a bone line before any 'time' line");
            }
            const auto values = std::span<const std::string_view>(fields);
            file_.skeleton.back().bones.push_back(
                SmdBonePose{bone(fields[0]), vector(values.subspan(1), "position"),
                            vector(values.subspan(4), "rotation")});
        }
    }

    void read_triangles() {
        reserve_triangles();
        std::string_view line;
        while (lines_.next(line)) {
            const std::string_view name = without_trailing_unprintable(line);
            if (name == "end") {
                return;
            }
            if (name.empty()) {
                // The compiler skips such a triangle, its corner lines unread.
                for (int corner = 0; corner < 3 && lines_.next(line); ++corner) {
                }
                continue;
            }
            SmdTriangle triangle;
            triangle.texture = texture_index(name);
            const std::size_t name_line = lines_.number();
            for (SmdCorner& corner : triangle.corners) {
                if (!lines_.next(line)) {
                    fail_at_line(source_, name_line,
                                 "the triangle is cut off by the end of the file");
                }
                corner = read_corner(line);
            }
            file_.triangles.push_back(triangle);
        }
    }

    // Room for the triangles the rest of the text holds when it is written as Brushcast
    // writes triangles (a count of lines would cost a pass over the text); a text of blank
    // lines cannot ask for much this way.
    void reserve_triangles() {
        constexpr std::size_t TYPICAL_TRIANGLE = 200; // a name and three corner lines
        file_.triangles.reserve(file_.triangles.size() + lines_.rest().size() / TYPICAL_TRIANGLE);
    }

    // A corner line as Brushcast writes it, read in one pass; none for any other line.
    [[nodiscard]] std::optional<SmdCorner> quick_corner(std::string_view line) const noexcept {
        QuickNumbers numbers(line, text_end_);
        SmdCorner corner;
        const bool read =
            numbers.integer(corner.bone) && numbers.six_decimal(corner.position[0]) &&
            numbers.six_decimal(corner.position[1]) && numbers.six_decimal(corner.position[2]) &&
            numbers.six_decimal(corner.normal[0]) && numbers.six_decimal(corner.normal[1]) &&
            numbers.six_decimal(corner.normal[2]) && numbers.six_decimal(corner.u) &&
            numbers.six_decimal(corner.v) && numbers.only_blanks_left();
        if (!read || static_cast<std::size_t>(corner.bone) >= file_.nodes.size()) {
            return std::nullopt;
        }
        return corner;
    }

    // BONE X Y Z NX NY NZ U V; fields after these are not read.
    [[nodiscard]] SmdCorner read_corner(std::string_view line) {
        // The corners of a face come again in its next triangles, as the very same text.
        auto& recent = recent_corners_.slot(line);
        if (const SmdCorner* known = recent.find(line)) {
            return *known;
        }
        if (const std::optional<SmdCorner> corner = quick_corner(line)) {
            return recent.keep(line, *corner);
        }
        std::array<std::string_view, CORNER_FIELDS> fields;
        const std::size_t count = split(line, fields);
        if (count > 0 && fields[0] == "end") {
            fail("the triangle is cut off by 'end'");
        }
        if (count < CORNER_FIELDS) {
            fail("a corner line is BONE X Y Z NX NY NZ U V, not " + quoted(line));
        }
        const auto values = std::span<const std::string_view>(fields);
        SmdCorner corner;
        corner.bone = bone(fields[0]);
        corner.position = vector(values.subspan(1), "position");
        corner.normal = vector(values.subspan(4), "normal");
        corner.u = real(fields[7], "u");
        corner.v = real(fields[8], "v");
        return corner;
    }

    std::uint32_t texture_index(std::string_view name) {
        // Triangles of one texture mostly follow each other; that name was checked.
        auto& last = last_texture_.slot(name);
        if (const std::uint32_t* known = last.find(name)) {
            return *known;
        }
        if (name.size() >= STUDIO_NAME_FIELD) {
            fail("texture name of " + std::to_string(name.size()) + " bytes (at most " +
                 std::to_string(STUDIO_NAME_FIELD - 1) + ")");
        }
        if (!ends_with_bmp(name)) {
            fail("texture " + quoted(name) + " is not a .bmp (only .bmp textures are read)");
        }
        const auto [index, added] = texture_indices_.find_or_add(name);
        if (added) {
            file_.textures.emplace_back(name);
        }
        return last.keep(name, index);
    }

    SmdLines lines_;
    // Lines are views into the text, which outlives the parser.
    RecentCache<std::string_view, SmdCorner, 256, LineHash> recent_corners_;
    const char* text_end_;
    std::string_view source_;
    SmdFile file_;
    OpenTable<std::string, TextHash> texture_indices_; // numbered as file_.textures
    LastValue<std::string_view, std::uint32_t> last_texture_;
};

} // namespace

SmdFile parse_smd(std::string_view text, std::string_view source) {
    return SmdParser(text, source).run();
}

} // namespace brushcast
