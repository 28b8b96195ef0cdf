#include "features/reports/report_command.h"
#include "host/my_application.h"

#include <string>
#include <vector>

int main(int argc, char** argv) {
    // A report from the command line needs neither a window nor a display.
    std::vector<std::string> arguments(argv + 1, argv + argc);
    if (feldora::isReportCommand(arguments)) {
        return feldora::runReportCommand(arguments);
    }
    g_autoptr(MyApplication) app = my_application_new();
    return g_application_run(G_APPLICATION(app), argc, argv);
}
