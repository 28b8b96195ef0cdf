#include "host/app_module.h"

#include <gmodule.h>

#include <cstdio>

namespace {

constexpr const char* kModuleName = "libfeldora_app.so";

GThread* loader = nullptr;
const FeldoraEntryPoints* entryPoints = nullptr;

// The folder of the running executable ("" when unknown: then the loader's own search).
gchar* executableFolder() {
    gchar* target = g_file_read_link("/proc/self/exe", nullptr);
    if (!target) {
        return g_strdup("");
    }
    gchar* folder = g_path_get_dirname(target);
    g_free(target);
    return folder;
}

gpointer loadModule(gpointer) {
    gchar* folder = executableFolder();
    gchar* path = *folder ? g_build_filename(folder, kModuleName, nullptr) : g_strdup(kModuleName);
    g_free(folder);
    // Every symbol resolved here, on this thread, not on the main thread at first use; the module
    // stays for the life of the process.
    GModule* module = g_module_open(path, G_MODULE_BIND_LOCAL);
    gpointer symbol = nullptr;
    if (!module || !g_module_symbol(module, FELDORA_ENTRY_POINTS_SYMBOL, &symbol) || !symbol) {
        std::fprintf(stderr, "[Main] Feldora kann nicht starten: Modul %s kann nicht geladen werden: %s\n",
                     path, g_module_error());
        g_free(path);
        return nullptr;
    }
    g_module_make_resident(module);
    g_free(path);
    using EntryPointsFunction = const FeldoraEntryPoints* (*)();
    return const_cast<FeldoraEntryPoints*>(reinterpret_cast<EntryPointsFunction>(symbol)());
}

} // namespace

// Both on the main thread only.
static bool joined = false;

void loadAppModuleSoon() {
    if (!loader && !joined) {
        loader = g_thread_new("app-module", loadModule, nullptr);
    }
}

const FeldoraEntryPoints* appEntryPoints() {
    if (!joined) {
        loadAppModuleSoon();
        entryPoints = static_cast<const FeldoraEntryPoints*>(g_thread_join(loader));
        loader = nullptr;
        joined = true;
    }
    return entryPoints;
}
