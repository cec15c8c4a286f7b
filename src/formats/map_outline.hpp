#pragma once
// The outline of Valve-220 .map text, read leniently, for the steps that look at a map they
// did not read (an older backup, the rewritten map): each entity's key-value lines and its
// brushes' plane lines. "{" opens an entity at the top and a brush inside one, "}" closes
// the innermost, "//" starts a comment; any other line is passed over.

#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace brushcast {

struct OutlineEntity {
    std::vector<std::string_view> pairs;           // its key-value lines, trimmed
    std::vector<std::vector<std::string>> brushes; // each brush's plane lines, blanks made one
};

// Hands each entity of the text to `take`, at its closing line (or at the end of a text that
// does not close it).
void for_each_outline_entity(std::string_view text,
                             const std::function<void(const OutlineEntity&)>& take);

} // namespace brushcast
