/*
 * Resolves the asset folder on each call; an empty FELDORA_ASSET_DIR counts as unset.
 */
#include "ui/asset_paths.h"

#include <glib.h>

#include <cstdlib>

namespace feldora {

std::string assetDirectory() {
    if (const char* env = std::getenv("FELDORA_ASSET_DIR"); env && *env) {
        return env;
    }
    return executableDirectory() + "/assets";
}

} // namespace feldora
