#include "features/reports/report_command.h"
#include "host/my_application.h"

#include <fontconfig/fontconfig.h>
#include <glib.h>

#include <string>
#include <vector>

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
    std::vector<std::string> arguments(argv + 1, argv + argc);
    if (feldora::isReportCommand(arguments)) {
        return feldora::runReportCommand(arguments);
    }
    readFontConfigurationSoon();
    g_autoptr(MyApplication) app = my_application_new();
    return g_application_run(G_APPLICATION(app), argc, argv);
}
