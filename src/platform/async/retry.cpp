#include "platform/async/retry.h"

#include <glib.h>

#include <algorithm>
#include <memory>

namespace feldora {

OneShotTimer mainLoopTimer() {
    return [](std::chrono::milliseconds pause, std::function<void()> fire) -> std::function<void()> {
        // The source owns the function; a cancelled or fired timer is simply gone.
        auto* fn = new std::function<void()>(std::move(fire));
        const guint id = g_timeout_add_full(
            G_PRIORITY_DEFAULT, guint(std::max<long long>(0, pause.count())),
            [](gpointer data) -> gboolean {
                (*static_cast<std::function<void()>*>(data))();
                return G_SOURCE_REMOVE;
            },
            fn, [](gpointer data) { delete static_cast<std::function<void()>*>(data); });
        return [id] {
            // After it fired, the id is unknown to the loop: nothing happens.
            if (GSource* source = g_main_context_find_source_by_id(nullptr, id)) {
                g_source_destroy(source);
            }
        };
    };
}

std::chrono::seconds Backoff::next() {
    current_ = current_.count() == 0 ? first_ : std::min(last_, current_ * 2);
    return current_;
}

void PendingRetry::start(const OneShotTimer& timer, std::chrono::milliseconds pause,
                         std::function<void()> fire) {
    cancel();
    if (!timer) {
        return;
    }
    // Cleared before `fire` runs, so that it may start the next retry.
    cancel_ = timer(pause, [this, fire = std::move(fire)] {
        cancel_ = nullptr;
        fire();
    });
}

void PendingRetry::cancel() {
    if (auto cancel = std::move(cancel_)) {
        cancel_ = nullptr;
        cancel();
    }
}

} // namespace feldora
