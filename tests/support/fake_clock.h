// A wall clock that stands still until the test moves it; its timeouts come due as it is moved.
#pragma once

#include "platform/async/wall_clock.h"

#include <algorithm>
#include <map>
#include <utility>

namespace feldora::test {

class FakeClock final : public WallClock {
public:
    explicit FakeClock(DateTime start) : now_(start) {}

    DateTime now() const override { return now_; }
    unsigned schedule(unsigned milliseconds, std::function<void()> due) override {
        const unsigned id = ++lastId_;
        timers_.emplace(id, Timer{DateTime::fromMicros(now_.micros() + std::int64_t(milliseconds) * 1000),
                                  std::move(due)});
        return id;
    }
    void cancel(unsigned id) override { timers_.erase(id); }

    // Moves the clock to `to` and runs every timeout due by then, earliest first.
    void advanceTo(DateTime to) {
        for (;;) {
            auto next = std::min_element(timers_.begin(), timers_.end(), [](const auto& a, const auto& b) {
                return a.second.due < b.second.due;
            });
            if (next == timers_.end() || next->second.due > to) {
                break;
            }
            now_ = std::max(now_, next->second.due);
            std::function<void()> fn = std::move(next->second.fn);
            timers_.erase(next);
            fn();
        }
        now_ = std::max(now_, to);
    }
    size_t pendingTimers() const { return timers_.size(); }

private:
    struct Timer {
        DateTime due;
        std::function<void()> fn;
    };
    DateTime now_;
    unsigned lastId_ = 0;
    std::map<unsigned, Timer> timers_;
};

} // namespace feldora::test
