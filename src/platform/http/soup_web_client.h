// The program's web client on libsoup-3: one session per process (the window backend makes it
// and hands it to every window), several connections per host so that map tiles do not queue
// behind a slow request.
#pragma once

#include "platform/http/web_client.h"

typedef struct _SoupSession SoupSession;

namespace feldora {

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

private:
    SoupSession* session_;
};

} // namespace feldora
