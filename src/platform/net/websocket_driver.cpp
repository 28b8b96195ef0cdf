#include "platform/net/websocket_driver.h"

#include "platform/http/http_driver.h"
#include "platform/util/program_files.h"

#include <mutex>

namespace feldora {

WebSocketDriver* webSocketDriver(std::string& error) {
    // Made on a worker thread (with the module's loading) or on the main loop, whichever asks first.
    static std::mutex lock;
    static std::unique_ptr<WebSocketDriver> driver;
    std::lock_guard<std::mutex> held(lock);
    if (!driver) {
        auto make = reinterpret_cast<WebSocketDriverFactory>(
            nativeModuleSymbol(kHttpDriverModule, kWebSocketDriverFactory, error));
        if (make) {
            driver.reset(make());
        }
    }
    return driver.get();
}

} // namespace feldora
