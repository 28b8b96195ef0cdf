// Awaited work on the GLib main loop.
//
// Every operation that waits (a database step, a message answer, a timer, later an HTTP response
// or a child process) is a coroutine returning Task<T>. A task starts running at once when it is
// called and runs until its first co_await that is not ready; it is resumed from the GLib main
// loop of the thread that owns the context. Nothing ever blocks the loop.
//
// Contract:
//  - A Task is a handle on a shared result. Dropping the handle does not cancel the work: the
//    coroutine runs to its end and frees itself ("fire and forget"). An exception that nobody
//    awaits is logged when the last handle and the coroutine are gone.
//  - co_await on a Task gives its value or rethrows its exception.
//  - A Task can be awaited once.
//  - Completer<T> makes a Task that something other than a coroutine completes (a GLib callback,
//    the message facility).
//
// g++ 12 destroys a brace-initialised awaiter temporary holding a std::string twice; all awaiters
// here have constructors and callers bind them through functions.
#pragma once

#include <coroutine>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <utility>

namespace feldora {

namespace detail {

void reportUnobservedException(std::exception_ptr error);

template <typename T> struct ResultSlot {
    std::optional<T> value;
    void set(T v) { value.emplace(std::move(v)); }
    T take() { return std::move(*value); }
};

template <> struct ResultSlot<void> {
    void take() {}
};

template <typename T> struct SharedState {
    bool done = false;
    bool observed = false;
    ResultSlot<T> result;
    std::exception_ptr error;
    std::coroutine_handle<> continuation;

    ~SharedState() {
        if (error && !observed) {
            reportUnobservedException(error);
        }
    }

    void finish() {
        done = true;
        if (auto c = std::exchange(continuation, nullptr)) {
            c.resume();
        }
    }
};

} // namespace detail

template <typename T = void> class Task;

namespace detail {

template <typename T> struct PromiseBase {
    std::shared_ptr<SharedState<T>> state = std::make_shared<SharedState<T>>();

    std::suspend_never initial_suspend() noexcept { return {}; }

    // The frame frees itself at its end; the waiting coroutine (if any) is resumed after the
    // frame is gone so that it never runs on top of a finished frame.
    struct FinalAwaiter {
        bool await_ready() noexcept { return false; }
        template <typename P> void await_suspend(std::coroutine_handle<P> h) noexcept {
            auto st = h.promise().state;
            h.destroy();
            st->finish();
        }
        void await_resume() noexcept {}
    };
    FinalAwaiter final_suspend() noexcept { return {}; }

    void unhandled_exception() noexcept { state->error = std::current_exception(); }
};

template <typename T> struct Promise : PromiseBase<T> {
    Task<T> get_return_object();
    template <typename U> void return_value(U&& v) { this->state->result.set(std::forward<U>(v)); }
};

template <> struct Promise<void> : PromiseBase<void> {
    Task<void> get_return_object();
    void return_void() noexcept {}
};

} // namespace detail

template <typename T> class [[nodiscard]] Task {
public:
    using promise_type = detail::Promise<T>;

    Task() = default;
    explicit Task(std::shared_ptr<detail::SharedState<T>> state) : state_(std::move(state)) {}

    bool isDone() const { return state_ && state_->done; }
    bool valid() const { return static_cast<bool>(state_); }

    // Lets the work go on without anybody waiting for it.
    void detach() && { state_.reset(); }

    bool await_ready() const noexcept { return state_->done; }
    void await_suspend(std::coroutine_handle<> h) { state_->continuation = h; }
    T await_resume() {
        state_->observed = true;
        if (state_->error) {
            std::rethrow_exception(state_->error);
        }
        return state_->result.take();
    }

private:
    std::shared_ptr<detail::SharedState<T>> state_;
};

namespace detail {
template <typename T> Task<T> Promise<T>::get_return_object() {
    return Task<T>(this->state);
}
inline Task<void> Promise<void>::get_return_object() {
    return Task<void>(this->state);
}
} // namespace detail

// Completes a Task from outside a coroutine. Completing twice is ignored.
template <typename T> class Completer {
public:
    Completer() : state_(std::make_shared<detail::SharedState<T>>()) {}

    Task<T> task() const { return Task<T>(state_); }
    bool isCompleted() const { return state_->done; }

    template <typename U = T> void complete(U&& value) {
        if (state_->done) {
            return;
        }
        state_->result.set(std::forward<U>(value));
        state_->finish();
    }
    void complete() requires std::is_void_v<T> {
        if (state_->done) {
            return;
        }
        state_->finish();
    }
    void fail(std::exception_ptr error) {
        if (state_->done) {
            return;
        }
        state_->error = std::move(error);
        state_->finish();
    }

private:
    std::shared_ptr<detail::SharedState<T>> state_;
};

// A task that is already done.
template <typename T> Task<T> readyTask(T value) {
    Completer<T> c;
    c.complete(std::move(value));
    return c.task();
}
inline Task<void> readyTask() {
    Completer<void> c;
    c.complete();
    return c.task();
}

// Resumes after the given number of milliseconds, from the main loop.
Task<void> delay(unsigned milliseconds);

// Resumes from the main loop after everything already queued there (an idle callback).
Task<void> nextTurn();

// Runs a function after the current task, on the main loop.
void postToLoop(std::function<void()> fn);
// Runs fn once the loop has nothing more urgent to do (after drawing and input).
void postWhenIdle(std::function<void()> fn);
// Runs fn once on one of GLib's worker threads; nobody waits for it or hears back. fn holds its
// own copies of what it needs: it may outlive whoever started it.
void runOnWorkerThread(std::function<void()> fn);

// Runs fn on one of GLib's worker threads and resumes the awaiting task with its result (or its
// error) on the main loop. fn reads only what it holds: its own copies and immutable values.
template <typename T> Task<T> onWorkerThread(std::function<T()> fn) {
    Completer<T> done;
    runOnWorkerThread([fn = std::move(fn), done]() mutable {
        auto result = std::make_shared<std::optional<T>>();
        std::exception_ptr error;
        try {
            result->emplace(fn());
        } catch (...) {
            error = std::current_exception();
        }
        postToLoop([done, result, error]() mutable {
            if (error) {
                done.fail(error);
            } else {
                done.complete(std::move(**result));
            }
        });
    });
    return done.task();
}

// "Is the owner still there?" after an await. The owner keeps a LifetimeToken as a member; a
// coroutine copies its watch before the first await and checks `if (!watch) co_return;` after it.
class LifetimeWatch {
public:
    LifetimeWatch() = default;
    explicit LifetimeWatch(std::weak_ptr<int> w) : w_(std::move(w)) {}
    explicit operator bool() const { return !w_.expired(); }

private:
    std::weak_ptr<int> w_;
};

class LifetimeToken {
public:
    LifetimeToken() : p_(std::make_shared<int>(0)) {}
    LifetimeToken(const LifetimeToken&) = delete;
    LifetimeToken& operator=(const LifetimeToken&) = delete;
    LifetimeWatch watch() const { return LifetimeWatch(p_); }

private:
    std::shared_ptr<int> p_;
};

} // namespace feldora
