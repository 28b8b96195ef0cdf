// The program's web client on libsoup-3: one session per process (the window backend makes it
// and hands it to every window), several connections per host so that map tiles do not queue
// behind a slow request. libsoup itself is reached through its driver module (http_driver.h),
// loaded with the first request or by prepare(), never on the way to the first frame.
#pragma once

#include "platform/http/web_client.h"

#include <memory>

namespace feldora {

class HttpDriver;

class SoupWebClient final : public WebClient {
public:
    static constexpr int kConnectionsPerHost = 8;
    static constexpr const char* kUserAgent = "Feldora/1.0";

    SoupWebClient();
    // Ends every request still running; their tasks fail as cancelled.
    ~SoupWebClient() override;
    SoupWebClient(const SoupWebClient&) = delete;
    SoupWebClient& operator=(const SoupWebClient&) = delete;

    Task<WebResponse> get(WebRequest request, CancelScope* scope = nullptr) override;

    // Loads the driver module on a worker thread, so that the first request finds it loaded.
    static void prepare();

private:
    HttpDriver* driver(std::string& error);

    std::unique_ptr<HttpDriver> driver_;
    bool missingReported_ = false;
};

} // namespace feldora
