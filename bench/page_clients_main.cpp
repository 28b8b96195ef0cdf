// Browser pages on "other computers" for the alarm benchmark: COUNT alarm pages connected to the
// master at 127.0.0.1:PORT with the display code from FELDORA_SCREEN_CODE, each following its
// frames, until it is killed.
//
//   feldora_page_clients PORT COUNT
#include "page_client.h"
#include "platform/util/log.h"

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

int main(int argc, char** argv) {
    feldora::setLogSink([](std::string_view, void*) {}, nullptr);
    const char* code = g_getenv("FELDORA_SCREEN_CODE");
    if (argc != 3 || !code) {
        std::fprintf(stderr, "Aufruf: FELDORA_SCREEN_CODE=… feldora_page_clients PORT ANZAHL\n");
        return 2;
    }
    std::string error;
    feldora::WebSocketDriver* driver = feldora::webSocketDriver(error);
    if (!driver) {
        std::fprintf(stderr, "%s\n", error.c_str());
        return 1;
    }
    // One after another, as pages of different computers come: the server holds only a few
    // connections from one address before their hello.
    struct Clients {
        feldora::WebSocketDriver* driver;
        int port;
        std::string code;
        int left;
        std::vector<std::unique_ptr<feldora::bench::PageClient>> pages;
    } clients{driver, std::atoi(argv[1]), code, std::atoi(argv[2]), {}};
    g_timeout_add(
        40,
        [](gpointer data) -> gboolean {
            auto* c = static_cast<Clients*>(data);
            c->pages.push_back(std::make_unique<feldora::bench::PageClient>(*c->driver, c->port, c->code));
            return --c->left > 0 ? G_SOURCE_CONTINUE : G_SOURCE_REMOVE;
        },
        &clients);
    GMainLoop* loop = g_main_loop_new(nullptr, FALSE);
    g_main_loop_run(loop);
    return 0;
}
