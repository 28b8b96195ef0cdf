/*
 * Turns the driver's callback-style GET into a Task. `get` makes a Pending that ties together the
 * completer, a time limit and the caller's CancelScope; timer and scope both act by cancelling one
 * GCancellable, and `finished` then decides from the reply and `timedOut` how the task ends. The
 * driver is created by the first `get` that finds its module and kept until the client goes, which
 * aborts what still runs.
 */
#include "platform/http/soup_web_client.h"

#include "platform/http/http_driver.h"
#include "platform/util/log.h"
#include "platform/util/program_files.h"

#include <gio/gio.h>

namespace feldora {

namespace {

// One request on its way; freed when its driver reports it done, which the driver always does
// (also for a cancelled request and when the session is aborted).
struct Pending {
    Completer<WebResponse> done;
    GCancellable* cancellable = g_cancellable_new();
    guint timer = 0;
    bool timedOut = false;
    std::chrono::milliseconds limit{0};
    std::shared_ptr<CancelScope::Registration> registration;

    // The timer holds a raw pointer to this object, so it must not outlive it. `registration` goes
    // with the object too and unregisters the scope's callback, which holds the bare cancellable.
    ~Pending() {
        if (timer) {
            g_source_remove(timer);
        }
        g_object_unref(cancellable);
    }
};

void finished(Pending* raw, HttpDriver::Reply reply) {
    std::unique_ptr<Pending> pending(raw);
    if (!reply.received) {
        // Checked before `cancelled`: the timer ends a request by cancelling it, so a timeout
        // arrives as a cancelled reply too.
        if (pending->timedOut) {
            pending->done.fail(std::make_exception_ptr(
                WebError(WebError::Kind::timeout,
                         "Zeitüberschreitung nach " + std::to_string(pending->limit.count()) + " ms")));
        } else if (reply.cancelled) {
            pending->done.fail(std::make_exception_ptr(WebError(WebError::Kind::cancelled, "Abgebrochen")));
        } else {
            pending->done.fail(std::make_exception_ptr(WebError(WebError::Kind::network, reply.error)));
        }
        return;
    }
    WebResponse response;
    response.status = reply.status;
    response.body = std::move(reply.body);
    response.headers = std::move(reply.headers);
    // The completion may resume a coroutine that starts the next request: the timer and the
    // registration go first.
    Completer<WebResponse> done = pending->done;
    pending.reset();
    done.complete(std::move(response));
}

Task<WebResponse> failedWith(WebError error) {
    Completer<WebResponse> failed;
    failed.fail(std::make_exception_ptr(error));
    return failed.task();
}

HttpDriverFactory driverFactory(std::string& error) {
    return reinterpret_cast<HttpDriverFactory>(
        nativeModuleSymbol(kHttpDriverModule, kHttpDriverFactory, error));
}

} // namespace

SoupWebClient::SoupWebClient() = default;

SoupWebClient::~SoupWebClient() {
    if (driver_) {
        driver_->abort();
    }
}

// The worker only looks up the module's factory; the driver itself is still made in `driver()`, by
// the first request.
void SoupWebClient::prepare() {
    runOnWorkerThread([] {
        std::string ignored; // a missing module is reported by the first request
        driverFactory(ignored);
    });
}

HttpDriver* SoupWebClient::driver(std::string& error) {
    if (!driver_) {
        if (HttpDriverFactory make = driverFactory(error)) {
            driver_.reset(make(kConnectionsPerHost, kUserAgent));
        } else if (!missingReported_) {
            // Logged once; later requests look for the module again and still fail with the
            // reason.
            missingReported_ = true;
            logLine("[Web] Webzugriff nicht möglich: " + error);
        }
    }
    return driver_.get();
}

Task<WebResponse> SoupWebClient::get(WebRequest request, CancelScope* scope) {
    const std::string url = urlWithQuery(request.url, request.query, request.literalInQuery);
    std::string error;
    HttpDriver* http = driver(error);
    if (!http) {
        return failedWith(WebError(WebError::Kind::network, "Webzugriff nicht möglich: " + error));
    }
    auto* pending = new Pending();
    pending->limit = request.timeLimit;
    // Taken before the driver gets `pending`, which `finished` frees.
    Task<WebResponse> task = pending->done.task();
    // A limit of 0 or less becomes 1 ms.
    pending->timer = g_timeout_add(
        guint(std::max<long long>(1, request.timeLimit.count())),
        [](gpointer data) -> gboolean {
            auto* p = static_cast<Pending*>(data);
            // Returning G_SOURCE_REMOVE destroys the source; with the id kept, ~Pending would try
            // to remove it a second time.
            p->timer = 0;
            p->timedOut = true;
            g_cancellable_cancel(p->cancellable);
            return G_SOURCE_REMOVE;
        },
        pending);
    if (scope) {
        GCancellable* cancellable = pending->cancellable;
        pending->registration = scope->onCancel([cancellable] { g_cancellable_cancel(cancellable); });
    }
    if (!http->get(
            url, request.headers, pending->cancellable, request.maxBodyBytes,
            [pending](HttpDriver::Reply reply) { finished(pending, std::move(reply)); }, error)) {
        // After a false return the driver does not call `done`, so `finished` will not free this
        // one.
        delete pending;
        return failedWith(WebError(WebError::Kind::network, "Ungültige Adresse " + url + ": " + error));
    }
    return task;
}

} // namespace feldora
