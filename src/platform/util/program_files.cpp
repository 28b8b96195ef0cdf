#include "platform/util/program_files.h"

#include <gmodule.h>

#include <climits>
#include <map>
#include <mutex>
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

void* nativeModuleSymbol(const std::string& fileName, const char* symbol, std::string& error) {
    // Never destroyed: a worker may still be looking a module up while the process exits.
    static auto* const mutex = new std::mutex;
    static auto* const modules = new std::map<std::string, GModule*>; // kept for the life of the process
    std::map<std::string, GModule*>& loaded = *modules;
    std::lock_guard<std::mutex> lock(*mutex);
    gpointer address = nullptr;
    // Linked into the program: its symbols are those of the program itself.
    static GModule* const self = g_module_open(nullptr, G_MODULE_BIND_LAZY);
    if (self && g_module_symbol(self, symbol, &address) && address) {
        return address;
    }
    GModule*& module = loaded[fileName];
    if (!module) {
        const std::string path = executableDirectory() + "/" + fileName;
        module = g_module_open(path.c_str(), GModuleFlags(G_MODULE_BIND_LAZY | G_MODULE_BIND_LOCAL));
        if (!module) {
            error = "Modul " + path + " kann nicht geladen werden: " + g_module_error();
            loaded.erase(fileName);
            return nullptr;
        }
        g_module_make_resident(module);
    }
    if (!g_module_symbol(module, symbol, &address) || !address) {
        error = "Modul " + fileName + " enthält " + symbol + " nicht";
        return nullptr;
    }
    return address;
}

} // namespace feldora
