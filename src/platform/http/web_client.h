// HTTP GET on the GLib main loop, awaited as a Task like every other wait.
//
// Contract:
//  - `get` starts the request at once and never blocks; the task completes from the main loop
//    with the response (any status: a 404 is a response, not an error) or fails with WebError.
//  - Every request has a time limit (30 s unless the request sets another): a dead network
//    never leaves a caller waiting for ever.
//  - Query parameters are percent-encoded by the client, in the order given.
//  - Every answer has a size limit (1 MB unless the request sets another); a longer one fails.
//  - A request is cancelled when the CancelScope it was started under is cancelled or destroyed;
//    its task then fails with WebError::Kind::cancelled. Screens keep a CancelScope member, so
//    their requests end with them; as after every wait, a coroutine checks its owner's watch
//    before it touches the owner.
#pragma once

#include "platform/async/task.h"

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace feldora {

using HeaderList = std::vector<std::pair<std::string, std::string>>;

struct WebRequest {
    static constexpr size_t kJsonLimit = 1024 * 1024;     // an answer of a JSON service
    static constexpr size_t kTileLimit = 2 * 1024 * 1024; // a map tile
    std::string url;                                      // without query
    HeaderList query;
    // Characters sent as they are in the query's values, not percent-encoded (a service that reads
    // "a,b,c" as a list).
    std::string literalInQuery;
    HeaderList headers;
    std::chrono::milliseconds timeLimit{30'000};
    // A longer body is cut off and the request fails as a network error: a broken or hostile
    // server never fills the memory.
    size_t maxBodyBytes = kJsonLimit;
};

struct WebResponse {
    int status = 0;
    std::string body;
    HeaderList headers;
    // The first header of that name (case-insensitive).
    std::optional<std::string> header(const std::string& name) const;
};

class WebError : public std::runtime_error {
public:
    enum class Kind { network, timeout, cancelled };
    WebError(Kind kind, const std::string& what) : std::runtime_error(what), kind_(kind) {}
    Kind kind() const { return kind_; }

private:
    Kind kind_;
};

// Cancels every request started under it when cancel() is called or when it goes away.
class CancelScope {
public:
    CancelScope();
    ~CancelScope();
    CancelScope(const CancelScope&) = delete;
    CancelScope& operator=(const CancelScope&) = delete;

    void cancel();

    // For clients: calls `onCancel` when the scope is cancelled (at once when it already is);
    // the returned handle unregisters it.
    class Registration;
    std::shared_ptr<Registration> onCancel(std::function<void()> onCancel);

private:
    struct State;
    std::shared_ptr<State> state_;
};

class WebClient {
public:
    virtual ~WebClient() = default;
    virtual Task<WebResponse> get(WebRequest request, CancelScope* scope = nullptr) = 0;
};

// The URL with its query parameters percent-encoded as URI components, in the order given; the
// characters of `literal` stay as they are in the values.
std::string urlWithQuery(const std::string& url, const HeaderList& query, const std::string& literal = {});

} // namespace feldora
