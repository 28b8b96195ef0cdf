// What the web client asks of libsoup, behind a small interface: the driver lives in a module
// of its own (libfeldora_soup.so), loaded with the first request, so that libsoup and its
// libraries (Kerberos, HTTP/2, brotli, …) are not loaded when the program starts.
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <utility>
#include <vector>

typedef struct _GCancellable GCancellable;

namespace feldora {

class HttpDriver {
public:
    using Headers = std::vector<std::pair<std::string, std::string>>;
    struct Reply {
        bool received = false; // false: no response (`error` says why)
        bool cancelled = false;
        std::string error;
        int status = 0;
        std::string body;
        Headers headers;
    };
    using Done = std::function<void(Reply)>;

    virtual ~HttpDriver() = default;
    // Sends a GET of `url` (its query already in it) with `headers` replacing the driver's own.
    // A body longer than `maxBodyBytes` (0: no limit) is not read further: no reply is received,
    // `error` says so. `done` is called once, from the main loop, also after `cancellable` was
    // cancelled. False (and `done` is not called) when `url` is not an address it can send to.
    virtual bool get(const std::string& url, const Headers& headers, GCancellable* cancellable,
                     size_t maxBodyBytes, Done done, std::string& error) = 0;
    // Ends every request still running; each one's `done` is called as cancelled.
    virtual void abort() = 0;
};

// The module and its factory: one session with that many connections per host.
inline constexpr const char* kHttpDriverModule = "libfeldora_soup.so";
inline constexpr const char* kHttpDriverFactory = "feldora_http_driver_new";
using HttpDriverFactory = HttpDriver* (*)(int connectionsPerHost, const char* userAgent);

} // namespace feldora
