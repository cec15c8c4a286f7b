#pragma once
// The backup of a .map that in-map compilation rewrites in place. A designer who edits the
// .map itself (TrenchBroom) has the props' brushes nowhere but in that backup once the map is
// rewritten, so no backup is replaced while it holds func_brushcast brushes that the new
// input lacks: such a backup is kept under a name of its own.

#include <cstddef>
#include <filesystem>
#include <string_view>

namespace brushcast {

// How many brushes of the func_brushcast entities (class names compared as the map reader
// does, without regard to case) in the .map text `backup` no entity of `input` holds. A brush
// is held when a brush of `input`, of any entity, has the same plane lines: each compared
// with its runs of blanks taken as one blank, in any order, whatever the line ends. The texts
// are scanned leniently: lines that are no key, brush or plane are passed over.
[[nodiscard]] std::size_t brushcast_brushes_missing(std::string_view backup,
                                                    std::string_view input);

// Copies the .map `map` (with its timestamps) to "{stem}.bcb" beside it, replacing an earlier
// backup; `input` is the map's text. An earlier backup with func_brushcast brushes that
// `input` does not hold is first renamed to "{stem}.{n}.bcb", the first n from 1 on where
// nothing exists, with a WARNING naming both files. Throws when a file cannot be read,
// renamed or copied; the map itself is never changed.
void back_up_map(const std::filesystem::path& map, std::string_view input);

} // namespace brushcast
