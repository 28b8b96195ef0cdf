#pragma once
#include "platform/util/program_files.h"

#include <string>
namespace feldora {
// The folder "assets" beside the executable (resolved through symbolic links), so that the program
// finds its assets wherever it is started from. FELDORA_ASSET_DIR overrides it.
std::string assetDirectory();
} // namespace feldora
