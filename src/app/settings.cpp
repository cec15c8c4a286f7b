/*
 * Gives a new Settings its starting values: wad cache, smoothing threshold, autocompile and
 * timeout from the configuration helpers, and the .qc scale, gamma, offset and rotation from fixed
 * constants.
 */
#include "app/settings.hpp"

#include "app/defaults.hpp"

namespace brushcast {

Settings::Settings() {
    wad_cache = config_fallback<long long>("wad cache");
    smoothing = config_fallback<double>("smoothing threshold");
    autocompile = config_written<bool>("autocompile"); // as a fresh installation has it
    timeout = config_fallback<double>("timeout");
    qc_scale = DEFAULT_SCALE;
    qc_gamma = DEFAULT_GAMMA;
    qc_offset = DEFAULT_OFFSET;
    qc_rotate = BASE_ROTATION;
}

} // namespace brushcast
