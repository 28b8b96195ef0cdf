/*
 * Gives the program its real clock: the time comes from DateTime::now and one-shot timers from
 * GLib timeouts, through one instance shared by the whole process.
 */
#include "platform/async/wall_clock.h"

#include <glib.h>

namespace feldora {

namespace {

class SystemWallClock final : public WallClock {
public:
    DateTime now() const override { return DateTime::now(); }

    unsigned schedule(unsigned milliseconds, std::function<void()> due) override {
        // The timeout source owns this heap copy: GLib calls the destroy function below once the
        // callback has run or cancel() removes the source.
        auto* fn = new std::function<void()>(std::move(due));
        return g_timeout_add_full(
            G_PRIORITY_DEFAULT, milliseconds,
            [](gpointer data) -> gboolean {
                (*static_cast<std::function<void()>*>(data))();
                return G_SOURCE_REMOVE;
            },
            fn, [](gpointer data) { delete static_cast<std::function<void()>*>(data); });
    }

    void cancel(unsigned id) override {
        if (id != 0) {
            g_source_remove(id);
        }
    }
};

} // namespace

std::shared_ptr<WallClock> systemWallClock() {
    static std::shared_ptr<WallClock> clock = std::make_shared<SystemWallClock>();
    return clock;
}

} // namespace feldora
