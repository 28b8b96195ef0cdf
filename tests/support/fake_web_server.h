// A web server on 127.0.0.1 for tests, running on the test's own main loop: routes by path
// prefix, records every request, and can hold a request without ever answering it.
#pragma once

#include <functional>
#include <map>
#include <string>
#include <vector>

typedef struct _SoupServer SoupServer;

namespace feldora::test {

class FakeWebServer {
public:
    struct Request {
        std::string path;
        std::string query; // raw, as sent
        std::map<std::string, std::string> headers;
    };
    struct Reply {
        int status = 200;
        std::string body;
        std::string contentType = "application/json";
        bool never = false;   // hold the request: no answer at all
        unsigned delayMs = 0; // answer this much later
        bool chunked = false; // without a Content-Length: its length shows only while reading
    };
    using Handler = std::function<Reply(const Request&)>;

    FakeWebServer();
    ~FakeWebServer();
    FakeWebServer(const FakeWebServer&) = delete;
    FakeWebServer& operator=(const FakeWebServer&) = delete;

    // "http://127.0.0.1:<port>"
    std::string url() const { return url_; }
    // Requests whose path starts with `prefix` get the handler's reply (the longest prefix wins);
    // others get 404.
    void route(const std::string& prefix, Handler handler);
    const std::vector<Request>& requests() const { return requests_; }
    int count(const std::string& pathPrefix) const;
    // Stops listening: later requests are refused.
    void stop();

private:
    static void handle(SoupServer*, void* message, const char* path, void* query, void* self);

    SoupServer* server_;
    std::string url_;
    std::map<std::string, Handler> routes_;
    std::vector<Request> requests_;
};

// A port on 127.0.0.1 where nothing listens.
int unusedPort();

} // namespace feldora::test
