#include "host/app_module.h"
#include "host/my_application.h"

#include <fontconfig/fontconfig.h>
#include <glib.h>

namespace {

// The first text on screen needs the font configuration, and reading it takes several
// milliseconds that would otherwise fall on the way to the first frame. It is read on a thread
// of its own while GTK connects to the display; fontconfig keeps one configuration per process,
// so GTK finds it ready (or, if it comes first, reads its own and the thread's is dropped).
void readFontConfigurationSoon() {
    g_thread_unref(g_thread_new(
        "fontconfig",
        [](gpointer) -> gpointer {
            FcInit();
            return nullptr;
        },
        nullptr));
}

} // namespace

int main(int argc, char** argv) {
    // A report from the command line needs neither a window nor a display.
    if (argc > 1) {
        // No window yet: the command line waits for the logic.
        loadAppModuleSoon();
        while (!appModuleLoaded()) {
            g_main_context_iteration(nullptr, TRUE);
        }
        const FeldoraEntryPoints* logic = appEntryPoints();
        if (!logic) {
            return 1;
        }
        if (const int status = logic->report_command(argc - 1, argv + 1); status >= 0) {
            return status;
        }
    }
    readFontConfigurationSoon();
    g_autoptr(MyApplication) app = my_application_new();
    const int status = g_application_run(G_APPLICATION(app), argc, argv);
    // Without its logic the window was never made.
    return appModuleFailed() ? 1 : status;
}
