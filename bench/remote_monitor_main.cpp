// One alarm monitor on "another computer" for the alarm benchmark: connects to the master at
// 127.0.0.1:PORT with the code from FELDORA_SCREEN_CODE and follows it until it is killed.
//
//   feldora_remote_monitor PORT
#include "platform/net/websocket_driver.h"
#include "platform/util/log.h"
#include "remote_monitor.h"

#include <glib.h>

#include <cstdio>
#include <cstdlib>

int main(int argc, char** argv) {
    feldora::setLogSink([](std::string_view, void*) {}, nullptr);
    const char* code = g_getenv("FELDORA_SCREEN_CODE");
    if (argc != 2 || !code) {
        std::fprintf(stderr, "Aufruf: FELDORA_SCREEN_CODE=… feldora_remote_monitor PORT\n");
        return 2;
    }
    std::string error;
    feldora::WebSocketDriver* driver = feldora::webSocketDriver(error);
    if (!driver) {
        std::fprintf(stderr, "%s\n", error.c_str());
        return 1;
    }
    feldora::bench::RemoteMonitor monitor(*driver, std::atoi(argv[1]), code);
    GMainLoop* loop = g_main_loop_new(nullptr, FALSE);
    g_main_loop_run(loop);
    return 0;
}
