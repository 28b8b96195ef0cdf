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
    std::string beside = executableDirectory() + "/assets";
#ifdef FELDORA_BUILD_ASSET_DIR
    if (!g_file_test(beside.c_str(), G_FILE_TEST_IS_DIR)) {
        return FELDORA_BUILD_ASSET_DIR;
    }
#endif
    return beside;
}

} // namespace feldora
