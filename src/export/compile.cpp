#include "export/compile.hpp"

#include "app/logutil.hpp"
#include "platform/paths.hpp"

namespace brushcast {

namespace {

const Logger logger{"export"};

} // namespace

int compile(const RawModel& /*model*/, const std::filesystem::path& /*outputdir*/,
            const BaseReader& /*reader*/, const Settings& settings) {
    const std::string studiomdl = settings.studiomdl ? to_native(*settings.studiomdl) : "None";
    logger.info("Autocompile enabled, but could not proceed. " + studiomdl +
                " was not found or is not a file.");
    return 1;
}

} // namespace brushcast
