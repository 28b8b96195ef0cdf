#include "host/app_module.h"

#include <gmodule.h>

#include <cstdio>
#include <utility>
#include <vector>

namespace {

constexpr const char* kModuleName = "libfeldora_app.so";

// Set once, by the loading thread: the entry points, or the address of `failed`.
gpointer finished = nullptr;
const FeldoraEntryPoints failed{};

// Main thread only.
bool started = false;
std::vector<std::pair<AppModuleReady, gpointer>> waiting;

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

const FeldoraEntryPoints* load() {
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
        return &failed;
    }
    g_module_make_resident(module);
    g_free(path);
    using EntryPointsFunction = const FeldoraEntryPoints* (*)();
    return reinterpret_cast<EntryPointsFunction>(symbol)();
}

gboolean deliverToWaiting(gpointer) {
    auto callbacks = std::move(waiting);
    waiting.clear();
    for (const auto& [ready, data] : callbacks) {
        ready(appEntryPoints(), data);
    }
    return G_SOURCE_REMOVE;
}

gpointer loadOnThread(gpointer) {
    g_atomic_pointer_set(&finished, const_cast<FeldoraEntryPoints*>(load()));
    // Wakes the main loop for whoever waits (nobody, when the main thread came later).
    g_idle_add_full(G_PRIORITY_HIGH, deliverToWaiting, nullptr, nullptr);
    return nullptr;
}

} // namespace

void loadAppModuleSoon() {
    if (!started) {
        started = true;
        g_thread_unref(g_thread_new("app-module", loadOnThread, nullptr));
    }
}

bool appModuleLoaded() {
    return g_atomic_pointer_get(&finished) != nullptr;
}

bool appModuleFailed() {
    return g_atomic_pointer_get(&finished) == &failed;
}

const FeldoraEntryPoints* appEntryPoints() {
    gpointer result = g_atomic_pointer_get(&finished);
    return result == &failed ? nullptr : static_cast<const FeldoraEntryPoints*>(result);
}

void whenAppModuleLoaded(AppModuleReady ready, gpointer data) {
    loadAppModuleSoon();
    if (appModuleLoaded()) {
        ready(appEntryPoints(), data);
        return;
    }
    waiting.emplace_back(ready, data);
}
