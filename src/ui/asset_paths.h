#pragma once
#include <string>
namespace feldora {
// The folder "assets" beside the executable (resolved through symbolic links), so that the program
// finds its assets wherever it is started from. FELDORA_ASSET_DIR overrides it.
std::string assetDirectory();
// The folder that holds the executable.
std::string executableDirectory();
} // namespace feldora
