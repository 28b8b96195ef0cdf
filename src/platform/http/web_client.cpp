/*
 * Holds the case-insensitive header lookup, the cancelling of requests by scope and the building
 * of query strings. A CancelScope and its Registrations meet in one State, which the scope owns
 * and each handle only watches, so scope and handle may go in either order.
 */
#include "platform/http/web_client.h"

#include <glib.h>

#include <algorithm>
#include <map>
#include <strings.h>

namespace feldora {

std::optional<std::string> WebResponse::header(const std::string& name) const {
    for (const auto& [key, value] : headers) {
        if (strcasecmp(key.c_str(), name.c_str()) == 0) {
            return value;
        }
    }
    return std::nullopt;
}

struct CancelScope::State {
    bool cancelled = false;
    unsigned long long next = 0;
    std::map<unsigned long long, std::function<void()>> callbacks;
};

class CancelScope::Registration {
public:
    Registration(std::weak_ptr<State> state, unsigned long long id) : state_(std::move(state)), id_(id) {}
    ~Registration() {
        // Null once the scope is gone; erasing an id that `cancel` has already taken out does
        // nothing.
        if (auto s = state_.lock()) {
            s->callbacks.erase(id_);
        }
    }

private:
    std::weak_ptr<State> state_;
    unsigned long long id_;
};

CancelScope::CancelScope() : state_(std::make_shared<State>()) {}

CancelScope::~CancelScope() {
    cancel();
}

void CancelScope::cancel() {
    state_->cancelled = true;
    // A callback may end a request whose registration then goes: take them out first.
    auto callbacks = std::exchange(state_->callbacks, {});
    for (auto& [id, fn] : callbacks) {
        fn();
    }
}

std::shared_ptr<CancelScope::Registration> CancelScope::onCancel(std::function<void()> fn) {
    // Nothing is stored in this case, so there is no handle to return.
    if (state_->cancelled) {
        fn();
        return nullptr;
    }
    const unsigned long long id = ++state_->next;
    state_->callbacks.emplace(id, std::move(fn));
    return std::make_shared<Registration>(state_, id);
}

std::string urlWithQuery(const std::string& url, const HeaderList& query, const std::string& literal) {
    std::string out = url;
    // "a?x=1" with k = "b,c" gives "a?x=1&k=b%2Cc", or "a?x=1&k=b,c" when `literal` is ","; keys
    // are escaped in full either way.
    char separator = url.find('?') == std::string::npos ? '?' : '&';
    for (const auto& [key, value] : query) {
        gchar* k = g_uri_escape_string(key.c_str(), nullptr, FALSE);
        gchar* v = g_uri_escape_string(value.c_str(), literal.empty() ? nullptr : literal.c_str(), FALSE);
        out += separator;
        out += k;
        out += '=';
        out += v;
        g_free(k);
        g_free(v);
        separator = '&';
    }
    return out;
}

} // namespace feldora
