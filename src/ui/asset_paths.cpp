#include "ui/asset_paths.h"

#include <glib.h>

#include <climits>
#include <cstdlib>
#include <unistd.h>

namespace feldora {

std::string executableDirectory() {
    char buf[PATH_MAX];
    ssize_t n = readlink("/proc/self/exe", buf, sizeof buf - 1);
    if (n <= 0) {
        return ".";
    }
    buf[n] = '\0';
    gchar* dir = g_path_get_dirname(buf);
    std::string out = dir;
    g_free(dir);
    return out;
}

std::string assetDirectory() {
    if (const char* env = std::getenv("FELDORA_ASSET_DIR"); env && *env) {
        return env;
    }
    return executableDirectory() + "/assets";
}

} // namespace feldora
