// The local wall-clock time and timers on the main loop, as one injectable object: the program
// uses the system's (DateTime::now, GLib timeouts); tests and benchmarks give their own, so that a
// time of day can be reached without waiting for it.
#pragma once

#include "platform/util/date_time.h"

#include <functional>
#include <memory>

namespace feldora {

class WallClock {
public:
    virtual ~WallClock() = default;
    virtual DateTime now() const = 0;
    // Runs `due` once, on the main loop, after `milliseconds`; the id returned cancels it (0 is
    // never returned). Never blocks.
    virtual unsigned schedule(unsigned milliseconds, std::function<void()> due) = 0;
    virtual void cancel(unsigned id) = 0;
};

// DateTime::now() and GLib timeouts.
std::shared_ptr<WallClock> systemWallClock();

} // namespace feldora
