/*
 * Walks .map text line by line with a brace depth: at depth 1 it collects an entity's quoted
 * lines, at depth 2 its brushes' plane lines, and when depth drops back to 0 it hands the entity
 * to the callback.
 */
#include "formats/map_outline.hpp"

#include "platform/text.hpp"

namespace brushcast {

namespace {

// Joins the tokens with single blanks: "( 0  0\t0 )" gives "( 0 0 0 )".
std::string normalised_line(std::string_view line) {
    std::string text;
    for (const std::string_view token : split_whitespace(line)) {
        text.append(text.empty() ? "" : " ").append(token);
    }
    return text;
}

} // namespace

void for_each_outline_entity(std::string_view text,
                             const std::function<void(const OutlineEntity&)>& take) {
    OutlineEntity entity;
    int depth = 0;
    for (std::size_t at = 0; at < text.size();) {
        const LineAt found = line_at(text, at);
        at = found.next;
        const std::string_view line = trim(found.text);
        if (line.starts_with("//")) {
            continue;
        }
        // A "{" at depth 2 matches no branch and is ignored, so depth never passes 2; a "}" at
        // depth 0 is ignored too.
        if (line.starts_with('{') && depth < 2) {
            if (depth++ == 0) {
                entity = OutlineEntity{};
            } else {
                entity.brushes.emplace_back();
            }
        } else if (line.starts_with('}') && depth > 0) {
            if (--depth == 0) {
                take(entity);
            }
        } else if (line.starts_with('"') && depth == 1) {
            // These are views into text, valid only while the caller's text is.
            entity.pairs.push_back(line);
        } else if (line.starts_with('(') && depth == 2) {
            entity.brushes.back().push_back(normalised_line(line));
        }
    }
    // An entity left open, even inside a brush, is handed over with what it has collected.
    if (depth > 0) {
        take(entity);
    }
}

} // namespace brushcast
