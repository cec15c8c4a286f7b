/*
 * Looks models up and adds them through index_, which maps each name's file_name_key to the
 * model's position in models_. Lookups therefore ignore differences that would still name one
 * file.
 */
#include "export/model/raw_model.hpp"

#include "platform/errors.hpp"
#include "platform/paths.hpp"

namespace brushcast {

RawModel* ModelMap::find(std::string_view name) {
    const auto found = index_.find(file_name_key(name));
    return found == index_.end() ? nullptr : &models_[found->second];
}

const RawModel* ModelMap::find(std::string_view name) const {
    const auto found = index_.find(file_name_key(name));
    return found == index_.end() ? nullptr : &models_[found->second];
}

RawModel& ModelMap::add(RawModel model) {
    if (contains(model.outname)) {
        throw Error("model " + model.outname + " is present already");
    }
    // The index entry is written before the move, while models_.size() is still the new model's
    // position.
    index_.emplace(file_name_key(model.outname), models_.size());
    return models_.emplace_back(std::move(model));
}

} // namespace brushcast
