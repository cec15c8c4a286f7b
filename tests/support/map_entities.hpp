#pragma once
// The entities of a .map text as the tests cut real levels into smaller ones: each entity's
// key lines and its brushes' plane lines, kept as written.

#include "platform/text.hpp"

#include <string>
#include <string_view>
#include <vector>

namespace brushcast::test {

struct MapEntity {
    std::string classname;
    std::vector<std::string> keys;    // the "key" "value" lines
    std::vector<std::string> brushes; // each brush's plane lines
};

inline std::vector<MapEntity> map_entities(const std::string& text) {
    std::vector<MapEntity> entities;
    int depth = 0;
    std::string brush;
    for (std::string_view line : split(text, '\n')) {
        line = trim(line);
        if (line == "{") {
            if (depth == 0) {
                entities.emplace_back();
            }
            brush.clear();
            ++depth;
        } else if (line == "}") {
            if (depth == 2) {
                entities.back().brushes.push_back(brush);
            }
            --depth;
        } else if (depth == 1 && line.starts_with('"')) {
            entities.back().keys.emplace_back(line);
            const auto parts = split(line, '"');
            if (parts.size() >= 4 && parts[1] == "classname") {
                entities.back().classname = std::string(parts[3]);
            }
        } else if (depth == 2) {
            brush.append(line).append("\n");
        }
    }
    return entities;
}

} // namespace brushcast::test
